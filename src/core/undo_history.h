#pragma once
// The window's last changes, to take back and make again: each save, delete, import or sync is
// one step. Taking a step back is itself a change of the file (under its lock), refused where a
// record it would touch was changed since; the step then stays where it was.

#include "core/undo_step.h"

#include <deque>

namespace kartolino {

class AddressBook;

class UndoHistory {
public:
    // At most `limit` steps, and the oldest go while the steps hold more than `bytes` of records
    // (a large import is one step of all its records); the newest step always stays.
    explicit UndoHistory(std::size_t limit = 50, std::size_t bytes = std::size_t(256) << 20)
        : limit_(limit), bytesLimit_(bytes) {}

    // A new change: it can be undone, and what was undone before can no longer be redone.
    void record(UndoStep step);
    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    QString undoLabel() const { return canUndo() ? done_.back().label : QString(); }
    QString redoLabel() const { return canRedo() ? undone_.back().label : QString(); }
    // Throw what AddressBook::applyStep throws; the history is then as it was.
    void undo(AddressBook &book);
    void redo(AddressBook &book);
    void clear();

private:
    // The records a step holds: a new contact has no "before", a deleted one no "after".
    static std::size_t bytesOf(const UndoStep &step) {
        std::size_t records = 0;
        for (const RecordChange &change : step.changes)
            records += (change.before ? 1 : 0) + (change.after ? 1 : 0);
        return records * RecordSize;
    }
    std::size_t limit_;
    std::size_t bytesLimit_;
    std::size_t bytes_ = 0;
    std::deque<UndoStep> done_;
    std::deque<UndoStep> undone_;
};

} // namespace kartolino
