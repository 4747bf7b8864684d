#pragma once
// The program's error box, shared by every window: caption "Kartolino", error icon, one OK button.

#include <QString>
#include <functional>

namespace kartolino {

// An error text as the user sees it: with a closing full stop, unless it already ends in one (or
// in another character at or below '.').
QString withFullStop(QString text);

// Shows text modally, with the closing full stop every error text gets (withFullStop()).
void showErrorBox(const QString &text);

// Runs a handler body; a StoreError, ListIndexError, memory exhaustion or other exception ends it
// and is shown in the error box. Returns false when it was stopped so.
bool runGuarded(const std::function<void()> &body);

} // namespace kartolino
