// `kartolino-cli sync`: both ways with a CardDAV address book, with the window's settings.

#include "cli/command_output.h"
#include "cli/opened_book.h"
#include "sync/secret_store.h"
#include "sync/sync_run.h"
#include "sync/sync_settings.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QSettings>
#include <QTextStream>

namespace kartolino::cli {

namespace {

// Settles server, user and password first, then opens the book and runs the sync in a local event
// loop until it reports success or failure. Options change only the loaded copy of the settings;
// what is stored at the end is the outcome.
int syncContacts(Context &c) {
    using namespace kartolino::sync;
    const QString command = QStringLiteral("sync");
    // The window's settings: the same organisation and application name.
    QSettings settings(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"));
    SyncSettings s = SyncSettings::load(settings);
    if (const std::optional<QString> server = c.args.value(QStringLiteral("server"))) {
        const QUrl url = typedServerUrl(*server);
        // Naming the server already set keeps the chosen address book; only a different URL drops
        // it. An --address-book option further down still sets a new one.
        if (url != s.server)
            s.addressBook.clear(); // the chosen book belongs to the other server
        s.server = url;
    }
    if (const std::optional<QString> user = c.args.value(QStringLiteral("user")))
        s.user = *user;
    if (const std::optional<QString> book = c.args.value(QStringLiteral("address-book")))
        s.addressBook = typedServerUrl(*book);
    // Either address is enough: an address book URL alone also lets the sync go on.
    if (s.server.isEmpty() && s.addressBook.isEmpty())
        throw usage(QStringLiteral("Es ist kein Server eingestellt (--server URL)."), command);

    QString password;
    // With this option the environment variable is not consulted, but an empty first line still
    // leads on to the key ring below.
    if (c.args.has(QStringLiteral("password-stdin"))) {
        QTextStream in(stdin);
        password = in.readLine();
    } else {
        password = qEnvironmentVariable("KARTOLINO_SYNC_PASSWORD");
    }
    // Last, what the window kept in the desktop's key ring (none there: nothing found, quickly).
    if (password.isEmpty()) {
        // Asked with the server and user as changed by the options, so --user looks for that
        // user's password and not for the one of the stored user.
        const SecretResult stored = defaultSecretStore()->read(s.server, s.user);
        if (stored.ok())
            password = stored.password;
    }
    if (password.isEmpty())
        throw usage(
            QStringLiteral("Es fehlt das Passwort: --password-stdin, die Umgebungsvariable "
                           "KARTOLINO_SYNC_PASSWORD oder ein im Schlüsselbund gespeichertes Passwort."),
            command);

    // Each change of the sync holds the lock on its own: a sync waits on the network for long,
    // and the other writers must not wait for it meanwhile.
    AddressBook &book = bookOf(c);
    book.removeLeftOver();
    // A missing data file is no error here: opening is skipped and the sync goes on with the book
    // as it is.
    if (book.fileExists())
        book.open();

    // What the sync changes here is one change for "undo", as in the window, whether it ends
    // well or not.
    keepForUndo(book);
    book.beginGroup(QStringLiteral("Synchronisation"));
    // Ends the group on every way out, including the refusals thrown below. It is declared before
    // the run, so the run is destroyed first and the group closed after it.
    const auto endGroup = qScopeGuard([&book] { book.endGroup(); });

    SyncRun run(book, s, password);
    // Has to be set before the start. Without the option a mass deletion comes back as an error,
    // whose message below names this same option.
    run.setAllowMassDeletion(c.args.has(QStringLiteral("force-delete")));
    QEventLoop loop;
    std::optional<SyncSummary> summary;
    std::optional<SyncError> error;
    // The result is copied out, because the reference is good only during the signal; quitting the
    // loop lets the function continue. The failure handler works the same way.
    QObject::connect(&run, &SyncRun::finished, &loop, [&](const SyncSummary &result) {
        summary = result;
        loop.quit();
    });
    QObject::connect(&run, &SyncRun::failed, &loop, [&](const SyncError &result) {
        error = result;
        loop.quit();
    });
    run.start();
    // Blocks until one of the two handlers has quit the loop. From here on either the error or the
    // summary is set, and the code below reads the summary only when there is no error.
    loop.exec();

    // Kept where the window's sync dialog shows its "Letzte Synchronisation".
    (error ? LastSync::failed(*error, error->message) : LastSync::succeeded(*summary)).save(settings);
    // Written out before the error is turned into an exception, so a failed sync is recorded as
    // well.
    settings.sync();
    if (error) {
        // What the user has to settle, such as a refused password or a certificate, ends with
        // ExitUserError; everything else, network and server trouble included, falls to the
        // default and ends with ExitFileError. A new kind of error lands there too unless it is
        // listed above.
        switch (error->kind) {
        case SyncError::Kind::Authentication:
        case SyncError::Kind::UntrustedCertificate:
        case SyncError::Kind::PlainHttp:
            throw Refusal{ExitUserError, error->message};
        case SyncError::Kind::MassDeletion:
            throw Refusal{ExitUserError,
                          error->message + QStringLiteral(" Wenn das so gewollt ist: noch einmal mit "
                                                          "--force-delete.")};
        default:
            throw Refusal{ExitFileError, error->message};
        }
    }
    say(summary->text());
    // The notes follow the summary line by line; as_const keeps the loop from detaching the shared
    // list.
    for (const QString &line : std::as_const(summary->notes))
        say(line);
    return ExitOk;
}

} // namespace

// The limits for a mass deletion are spelled out twice, in the long text and at --force-delete.
// They are words only, so a changed limit has to be carried into both.
Command syncCommand() {
    return {
        QStringLiteral("sync"),
        {},
        QStringLiteral("Mit einem CardDAV-Adressbuch abgleichen"),
        QStringLiteral("Gleicht die Kontakte in beide Richtungen mit einem CardDAV-Server ab (Nextcloud, "
                       "Radicale, ...). Server, Benutzer und Adressbuch kommen aus den Einstellungen des "
                       "Programms (~/.config/Kartolino/Kartolino.conf) oder den Optionen; das Passwort "
                       "aus --password-stdin, der Umgebungsvariablen KARTOLINO_SYNC_PASSWORD oder dem "
                       "Schl\u00FCsselbund, in dem das Programm es gespeichert hat. "
                       "Ausgegeben wird, was empfangen, gesendet, gel\u00F6scht und zusammengef\u00FChrt "
                       "wurde, und jede Angabe, die nicht ganz \u00FCbernommen werden konnte. W\u00FCrde "
                       "der Abgleich alle Kontakte einer Seite l\u00F6schen (oder von 10 und mehr mehr als "
                       "die H\u00E4lfte), \u00E4ndert er nichts und endet mit 1, au\u00DFer mit "
                       "--force-delete. Netzwerk- und Serverfehler enden mit 2, ein abgelehntes Passwort "
                       "oder Zertifikat mit 1."),
        {{QStringLiteral("server"), QStringLiteral("URL"), QStringLiteral("Adresse des Servers")},
         {QStringLiteral("user"), QStringLiteral("NAME"), QStringLiteral("Benutzername")},
         {QStringLiteral("address-book"), QStringLiteral("URL"),
          QStringLiteral("Adresse des Adressbuchs (sonst das einzige des Kontos)")},
         {QStringLiteral("password-stdin"), QString(),
          QStringLiteral("Das Passwort als erste Zeile der Standardeingabe lesen")},
         {QStringLiteral("force-delete"), QString(),
          QStringLiteral("Auch l\u00F6schen, wenn eine Seite ganz (oder von 10 und mehr Kontakten "
                         "mehr als die H\u00E4lfte) geleert w\u00FCrde")}},
        true,
        syncContacts};
}

} // namespace kartolino::cli
