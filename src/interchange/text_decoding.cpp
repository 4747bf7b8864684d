/*
 * Decodes bytes to QString, whole files by detection and single values by the label they carry.
 * Both paths rest on the same strict UTF-8 test, with Windows-1252 as the fallback when it fails.
 * A label that leads to no decoder ends in the detection path, so callers get text rather than an
 * error. No state is kept between calls.
 */
#include "interchange/text_decoding.h"

#include "store/codepage.h"

#include <QStringDecoder>

namespace kartolino::interchange {

namespace {

QString windows1252(QByteArrayView bytes) {
    const std::u16string text =
        CodePage::byNumber(1252)->decode(std::string_view(bytes.data(), bytes.size()));
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

bool decodeStrictUtf8(QByteArrayView bytes, QString &text) {
    // A byte order mark inside a value is a character of the value, not to be dropped.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    text = decoder(bytes);
    // Stateless makes a sequence cut off at the end an error too, instead of waiting for more
    // bytes. On false, text already holds the faulty decoding and must not be used.
    return !decoder.hasError();
}

} // namespace

DecodedText decodeText(const QByteArray &bytes) {
    const QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        // The mark is cut by hand, so ConvertInitialBom keeps a second one as text. Invalid bytes
        // here do not lead to Windows-1252.
        return {decoder(view.sliced(3)), QStringLiteral("UTF-8 (mit BOM)")};
    }
    if (view.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
        return {decoder(view.sliced(2)), QStringLiteral("UTF-16LE")};
    }
    if (view.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::ConvertInitialBom);
        return {decoder(view.sliced(2)), QStringLiteral("UTF-16BE")};
    }
    QString text;
    // Pure ASCII and empty input pass as UTF-8. "M\xFCller" fails, since 0xFC cannot precede "l",
    // and becomes "Müller" below.
    if (decodeStrictUtf8(view, text))
        return {text, QStringLiteral("UTF-8")};
    return {windows1252(view), QStringLiteral("Windows-1252")};
}

QString decodeCharset(const QByteArray &bytes, const QString &charset) {
    const QString name = charset.trimmed().toLower();
    if (name == u"utf-8" || name == u"utf8") {
        QString text;
        if (decodeStrictUtf8(bytes, text))
            return text;
        return windows1252(bytes); // mislabelled: Outlook often says UTF-8 for ANSI bytes
    }
    if (name == u"iso-8859-1" || name == u"latin1" || name == u"latin-1" || name == u"us-ascii")
        return QString::fromLatin1(bytes);
    if (name.startsWith(u"windows-") || name.startsWith(u"cp")) {
        bool ok = false;
        // "cp1252" drops 2 characters and "windows-1252" drops 8, both giving 1252; a non-numeric
        // rest goes on to Qt's decoders.
        const int number = name.mid(name.startsWith(u"cp") ? 2 : 8).toInt(&ok);
        if (const CodePage *page = ok ? CodePage::byNumber(number) : nullptr) {
            const std::u16string text = page->decode(std::string_view(bytes.constData(), bytes.size()));
            return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
        }
    }
    if (!name.isEmpty()) {
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid())
            return decoder(bytes);
    }
    return decodeText(bytes).text;
}

} // namespace kartolino::interchange
