/*
 * Turns texts, fields and contacts into what a command prints. Text leaves as UTF-8 whatever the
 * locale, through C stdio, so it shares stdio's buffers and needs its flushes.
 */
#include "cli/command_output.h"

#include <QStringList>

namespace kartolino::cli {

void write(std::FILE *to, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
}

void say(const QString &text) {
    write(stdout, text + u'\n');
}

void note(const QString &text) {
    write(stderr, text + u'\n');
}

void writeJson(const QJsonDocument &document) {
    const QByteArray bytes = document.toJson(QJsonDocument::Indented);
    // Indented JSON already ends with a line feed, so none is added.
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

QString caption(Field field) {
    return QString::fromUtf16(fieldInfo(field).caption);
}

QString key(Field field) {
    return QString::fromLatin1(fieldInfo(field).key);
}

// With width 6, "Ort" and "A\r\nB" give "Ort:  A", then "B" after six blanks. A label longer than
// width is not cut.
QString labelled(const QString &label, const QString &text, int width) {
    const QString indent(width, u' ');
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // split() yields at least one element even for empty text, so takeFirst() has one to take.
    const QString first = lines.takeFirst();
    // No blanks after an empty field's caption.
    QString out =
        first.isEmpty() && lines.isEmpty() ? label + u':' : (label + u':').leftJustified(width) + first;
    for (const QString &line : lines)
        out += u'\n' + indent + line;
    return out;
}

QJsonObject contactJson(const Contact &contact) {
    QJsonObject object;
    for (const FieldInfo &info : contactFields)
        object.insert(QString::fromLatin1(info.key), contact[info.field]);
    return object;
}

} // namespace kartolino::cli
