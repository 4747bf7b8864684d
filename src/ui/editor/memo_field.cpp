#include "ui/editor/memo_field.h"

#include "core/contact.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace kartolino {

namespace {

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Units of a text whose line breaks are single characters, each break counting two.
int counted(const QString &text) {
    int units = int(text.size());
    for (QChar c : text)
        if (isLineBreak(c))
            ++units;
    return units;
}

// Every kind of line break becomes the one the document splits lines at.
QString withPlainBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace

MemoField::MemoField(QWidget *parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
}

QString MemoField::text() const {
    // Block by block rather than toPlainText(), which would turn a no-break space into a blank.
    QString result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            result += QStringLiteral("\r\n");
        result += block.text();
    }
    return result;
}

void MemoField::setText(const QString &text) {
    setPlainText(withPlainBreaks(text));
}

int MemoField::countedLength() const {
    // characterCount() holds one separator per block, the last one included.
    const QTextDocument *doc = document();
    return (doc->characterCount() - 1) + (doc->blockCount() - 1);
}

int MemoField::shownLineCount() const {
    const QTextDocument *doc = document();
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    int lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // The plain-text layout works lazily; asking for the block's box lays it out at the
        // field's current width.
        layout->blockBoundingRect(block);
        lines += std::max(1, block.layout()->lineCount());
    }
    if (doc->lastBlock().text().isEmpty())
        --lines;
    return lines;
}

int MemoField::room() const {
    return limit_ - (countedLength() - counted(textCursor().selectedText()));
}

QString MemoField::fitting(const QString &text) const {
    int left = room();
    qsizetype keep = 0;
    while (keep < text.size()) {
        const QChar c = text.at(keep);
        const int need = isLineBreak(c) ? 2 : 1;
        // A surrogate pair goes in whole or not at all.
        const bool pair = c.isHighSurrogate() && keep + 1 < text.size() && text.at(keep + 1).isLowSurrogate();
        const int units = pair ? 2 : need;
        if (units > left)
            break;
        left -= units;
        keep += pair ? 2 : 1;
    }
    return text.left(keep);
}

void MemoField::keyPressEvent(QKeyEvent *event) {
    // The field keeps Esc: it does not reach the dialog's cancel button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        event->accept();
        QChar key(u'\r');
        if (keyPress_)
            keyPress_(key);
        // Shift+Enter too starts a real new line: the text knows no other kind of break.
        if (!key.isNull() && room() >= 2) {
            insertPlainText(QStringLiteral("\n"));
            ensureCursorVisible();
        }
        return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        QChar key = typed.at(0);
        if (keyPress_)
            keyPress_(key);
        if (key.isNull() || counted(typed) > room()) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MemoField::insertFromMimeData(const QMimeData *source) {
    if (!source || !source->hasText())
        return;
    const QString text = fitting(withPlainBreaks(composedText(source->text())));
    if (text.isEmpty())
        return;
    insertPlainText(text);
    ensureCursorVisible();
}

void MemoField::inputMethodEvent(QInputMethodEvent *event) {
    const QString commit = event->commitString();
    if (commit.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent limited(event->preeditString(), event->attributes());
    limited.setCommitString(fitting(withPlainBreaks(composedText(commit))), event->replacementStart(),
                            event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&limited);
    event->setAccepted(limited.isAccepted());
}

} // namespace kartolino
