#pragma once
// A vCard property's head, the part before the value's colon: its name (without a group, case
// ignored) and what its parameters say, as the import and the sync's card patching read it.

#include <QString>
#include <QStringView>

namespace kartolino::interchange::vcard {

// The properties the readers act on; every other name is Other.
enum class Property {
    Other,
    Begin,
    End,
    Version,
    FN,
    N,
    Adr,
    Label,
    Tel,
    Email,
    Url,
    Note,
    BDay,
    Org,
    Title,
    Photo,
    Logo,
    Sound,
    Key,
    Uid
};

struct Head {
    Property name = Property::Other; // without group, case ignored
    int types = 0;                   // PhoneType bits
    bool preferred = false;
    bool quotedPrintable = false;
    bool binary = false;
    QString charset;
    QString label; // 4.0 ADR;LABEL=
};

// The name as its upper case spells it: a name in ASCII is compared in place; any other goes
// through toUpper (where "ſ" or "ı" may turn into a known name).
Property propertyOf(QStringView name);

// Name and parameters: CHARSET, LABEL (4.0 ADR), PREF, TYPE values (also bare 2.1 ones, quoted
// lists and repeated TYPE=), ENCODING (quoted-printable or base64).
Head parseHead(QStringView head);

// A parameter value without its surrounding quotes, RFC 6868 carets decoded.
QString unquoted(QStringView value);

} // namespace kartolino::interchange::vcard
