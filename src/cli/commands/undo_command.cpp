// `kartolino-cli undo`: the last change made from the command line taken back, byte for byte.

#include "cli/command_output.h"
#include "cli/opened_book.h"
#include "core/undo_step.h"
#include "store/record_store.h"

#include <QFile>

namespace kartolino::cli {

namespace {

int undoLastChange(Context &c) {
    AddressBook &book = openForChange(c);
    book.setUndoSink(nullptr); // taking a change back is no change to take back
    const QString path = undoPath(book);
    QFile file(path);
    if (!file.exists())
        throw Refusal{ExitUserError, QStringLiteral("Es gibt keine \u00C4nderung von kartolino-cli, die "
                                                    "r\u00FCckg\u00E4ngig gemacht werden kann.")};
    // The file is ours, but whatever lies beside the data file is read as if it were not.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (qint64(1) << 32))
        throw Refusal{ExitFileError,
                      QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(quoted(path))};
    const std::optional<UndoStep> step = UndoStep::fromBytes(file.readAll());
    file.close();
    if (!step)
        throw Refusal{ExitFileError, QStringLiteral("Die Datei %1 ist besch\u00E4digt; nichts wurde "
                                                    "ge\u00E4ndert.")
                                         .arg(quoted(path))};
    if (!book.fileExists())
        throw StoreError(ErrFileNotFound);
    book.open();
    try {
        book.applyStep(step->inverse());
    } catch (const UndoRefusedError &e) {
        throw Refusal{ExitUserError, withFullStop(e.message())};
    }
    QFile::remove(path);
    say(QStringLiteral("R\u00FCckg\u00E4ngig gemacht: %1.").arg(step->label));
    return ExitOk;
}

} // namespace

Command undoCommand() {
    return {QStringLiteral("undo"),
            {},
            QStringLiteral("Die letzte \u00C4nderung von kartolino-cli zur\u00FCcknehmen"),
            QStringLiteral("Nimmt die letzte \u00C4nderung zur\u00FCck, die kartolino-cli gemacht hat "
                           "(add, edit, delete oder import), Byte f\u00FCr Byte. Wurde ein betroffener "
                           "Kontakt seither ge\u00E4ndert, wird nichts ge\u00E4ndert."),
            {},
            true,
            undoLastChange};
}

} // namespace kartolino::cli
