#pragma once
// A multi-line input field as the record editor needs it: a typing limit in UTF-16 units where a
// line break counts two (it is stored as CR LF), a key-press hook that may drop a typed character,
// and the number of lines as the field shows them.

#include <QPlainTextEdit>
#include <QString>
#include <functional>

namespace kartolino {

class MemoField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoField(QWidget *parent = nullptr);

    // The most units the user may type or paste; text put in with setText() is not cut.
    void setTypingLimit(int units) { limit_ = units; }
    int typingLimit() const { return limit_; }

    // The text with CR LF between lines; setText() takes CR LF, a lone LF or a lone CR.
    QString text() const;
    void setText(const QString &text);

    // The length as the record counts it: every unit, and two for a line break.
    int countedLength() const;
    // Every line the field shows, wrapped ones included, without an empty last line.
    int shownLineCount() const;

    // Sees each typed character first (Enter as CR); setting it to QChar() drops the character.
    using KeyPressHook = std::function<void(QChar &key)>;
    void setKeyPressHook(KeyPressHook hook) { keyPress_ = std::move(hook); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // Units still free once the selection is replaced; negative when the text is already too long.
    int room() const;
    // The longest beginning of text (line breaks as LF) that fits into room().
    QString fitting(const QString &text) const;

    int limit_ = 32767;
    KeyPressHook keyPress_;
};

} // namespace kartolino
