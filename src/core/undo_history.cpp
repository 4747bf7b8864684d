/*
 * Moves whole steps between two stacks, done_ and undone_, while bytes_ keeps the size of both
 * together; record() is where the limits are applied.
 */
#include "core/undo_history.h"

#include "core/address_book.h"

namespace kartolino {

void UndoHistory::record(UndoStep step) {
    if (step.isEmpty())
        return;
    // Undo and redo leave bytes_ alone, so the undone steps are still counted and must be
    // subtracted before they go.
    for (const UndoStep &gone : undone_)
        bytes_ -= bytesOf(gone);
    undone_.clear();
    bytes_ += bytesOf(step);
    done_.push_back(std::move(step));
    while (done_.size() > 1 && (done_.size() > limit_ || bytes_ > bytesLimit_)) {
        bytes_ -= bytesOf(done_.front());
        done_.pop_front();
    }
}

void UndoHistory::undo(AddressBook &book) {
    if (!canUndo())
        return;
    // The book is changed first: if applyStep throws, both stacks are untouched.
    book.applyStep(done_.back().inverse());
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
}

void UndoHistory::redo(AddressBook &book) {
    if (!canRedo())
        return;
    book.applyStep(undone_.back());
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
}

void UndoHistory::clear() {
    done_.clear();
    undone_.clear();
    bytes_ = 0;
}

} // namespace kartolino
