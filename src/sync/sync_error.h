#pragma once
// Why a sync or a search for address books ended without its result, for a window or the command
// line to show.

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace kartolino::sync {

struct SyncError {
    enum class Kind {
        Network,              // no connection, timeout, the server went away
        Authentication,       // user or password refused
        UntrustedCertificate, // the certificate does not verify; certificateSha256 tells which one
        Server,               // the server answered with an error or with something unreadable
        PlainHttp, // http:// to a host other than this computer: the password would travel in clear
        Cancelled,
        Local, // the data file or the sync state could not be read or written
        // The run would delete every contact of one side (or most of a big one): nothing was
        // changed; a run allowed to delete that much (SyncRun::setAllowMassDeletion) goes on.
        MassDeletion
    };
    Kind kind = Kind::Network;
    QString message; // German, for the user
    QByteArray certificateSha256;
    QString certificateDetails; // subject, issuer, validity, for the user to decide
};

} // namespace kartolino::sync

Q_DECLARE_METATYPE(kartolino::sync::SyncError)
