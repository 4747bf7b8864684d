#include "server_card.h"

namespace kartolino::bench {

QByteArray serverCard(int i) {
    const QByteArray n = QByteArray::number(i);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + n + "\r\nFN:Jürgen Weiß " + n + "\r\nN:Weiß;Jürgen " +
           n + ";;;\r\nADR;TYPE=HOME:;;Königstraße " + n + ";Stuttgart;;70173;\r\nTEL;TYPE=HOME:0711 " + n +
           "\r\nTEL;TYPE=CELL:0171 " + n + "\r\nEMAIL:j" + n + "@example.de\r\nNOTE:Notiz " + n +
           "\r\nBDAY:1970-01-01\r\nEND:VCARD\r\n";
}

} // namespace kartolino::bench
