/*
 * Maps each entry of a "Vorlage" box to its paper size and caption. paperOf asks isEnvelope before
 * envelopeOf, so the DL that envelopeOf falls back to for a letter never becomes its paper.
 */
#include "ui/print/paper_piece.h"

namespace kartolino {

bool isEnvelope(PaperPiece piece) {
    return piece != PaperPiece::LetterA && piece != PaperPiece::LetterB;
}

EnvelopeSize envelopeOf(PaperPiece piece) {
    switch (piece) {
    case PaperPiece::EnvelopeC6:
        return EnvelopeSize::C6;
    case PaperPiece::EnvelopeC6_5:
        return EnvelopeSize::C6_5;
    case PaperPiece::EnvelopeC5:
        return EnvelopeSize::C5;
    default:
        return EnvelopeSize::DL;
    }
}

QPageSize paperOf(PaperPiece piece) {
    return isEnvelope(piece) ? QPageSize(envelopeSize(envelopeOf(piece)), QPageSize::Millimeter)
                             : QPageSize(QPageSize::A4);
}

QStringList paperPieceNames(const QString &letterWord, const QString &envelopeWord) {
    QStringList names{letterWord + QStringLiteral(" DIN 5008 Form A"),
                      letterWord + QStringLiteral(" DIN 5008 Form B")};
    // Sizes follow the enumerators' order after the two letters, so a name's index equals its
    // piece's value: 4 is EnvelopeC6_5 in both.
    for (const EnvelopeSize size : {EnvelopeSize::DL, EnvelopeSize::C6, EnvelopeSize::C6_5, EnvelopeSize::C5})
        names << envelopeWord + u' ' + envelopeName(size);
    return names;
}

} // namespace kartolino
