#pragma once
// Work that may take long (reading a large file, formatting thousands of contacts) runs on a
// worker thread while the window keeps painting; a progress box with "Abbrechen" appears when it
// takes more than a moment.

#include <QString>
#include <functional>

class QWidget;

namespace kartolino {

// Runs `work` on a worker thread and waits for it, the events of the program going on meanwhile.
// False when the user cancelled: the work then ends on its own, and whatever it produces must be
// dropped (it should write into state it shares by shared_ptr, not into the caller's locals).
bool runInBackground(QWidget *parent, const QString &label, std::function<void()> work);

} // namespace kartolino
