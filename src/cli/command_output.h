#pragma once
// What the commands print: lines on stdout, notes on stderr, JSON, and a contact's fields.

#include "core/contact.h"
#include "core/quoted_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>

namespace kartolino::cli {

void write(std::FILE *to, const QString &text);
// One line on stdout.
void say(const QString &text);
// One line on stderr: hints, warnings, the reason of a refusal.
void note(const QString &text);
void writeJson(const QJsonDocument &document);

QString caption(Field field);
QString key(Field field);
// "Caption:  text", further lines of the text indented under its first.
QString labelled(const QString &label, const QString &text, int width);
QJsonObject contactJson(const Contact &contact);

} // namespace kartolino::cli
