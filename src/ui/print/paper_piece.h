#pragma once
// What the label and the letter dialog print on besides labels: a DIN 5008 letter (form A or B)
// or an envelope. The order is that of their "Vorlage" boxes.

#include "print/label_layout.h"

#include <QPageSize>
#include <QStringList>

namespace kartolino {

enum class PaperPiece { LetterA, LetterB, EnvelopeDL, EnvelopeC6, EnvelopeC6_5, EnvelopeC5 };

bool isEnvelope(PaperPiece piece);
// DL for a letter, which has no envelope size.
EnvelopeSize envelopeOf(PaperPiece piece);
// A4 for a letter, the envelope's own size for an envelope.
QPageSize paperOf(PaperPiece piece);
// The entries of a "Vorlage" box: "<letterWord> DIN 5008 Form A", …, "<envelopeWord> DL", ….
QStringList paperPieceNames(const QString &letterWord, const QString &envelopeWord);

} // namespace kartolino
