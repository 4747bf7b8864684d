#pragma once
// An address book an account offers, as the search for address books finds it.

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace kartolino::sync {

struct AddressBookInfo {
    QUrl url;
    QString displayName;
    QString description;
    bool operator==(const AddressBookInfo &) const = default;
};

} // namespace kartolino::sync

Q_DECLARE_METATYPE(kartolino::sync::AddressBookInfo)
