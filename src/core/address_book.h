#pragma once
// The address book: the record file and its sorted name list, and the actions every front end
// shares — the windows, the command-line tool, imports. Names are the contacts' keys: the list
// holds each record's name as stored, and a look-up finds the first record of a name.
//
// Partial failures keep list and file in step (each action says how); errors are StoreError
// (or ListIndexError for a row outside the list) with the German text for the user.

#include "core/contact.h"
#include "core/name_index.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kartolino {

class CodePage;
class RecordFileIo;
class RecordStore;

class AddressBook : public QObject {
    Q_OBJECT
public:
    // dataFolder holds "Records.dat" and, while a delete compacts it, "RecTemp.dat".
    AddressBook(const CodePage &codePage, const QString &dataFolder,
                std::shared_ptr<RecordFileIo> io = nullptr, QObject *parent = nullptr);
    ~AddressBook() override;

    const CodePage &codePage() const { return codePage_; }
    QString dataPath() const;
    // The store underneath, for readers that scan the file their own way (printing).
    RecordStore &store() { return *store_; }

    // The sorted names, one per record that has a name, as stored.
    NameIndex &names() { return *names_; }
    const NameIndex &names() const { return *names_; }
    // The records in the file as last counted (blank ones included).
    int total() const { return total_; }

    // ---- start-up
    // Removes what an interrupted delete left behind.
    void removeLeftOver();
    bool fileExists() const;
    // Opens the file, counts it and lists its names. A read that fails part-way still lists the
    // names read before it, then throws.
    void open();
    // Creates an empty data file (emptying one that is there) and opens it.
    void create();
    bool isOpen() const;

    // ---- reading
    struct Found {
        int position = -1; // in the file
        Contact contact;
    };
    // The first record from position 0 whose name equals `name` exactly, among as many positions
    // as the list has entries; nothing when none does (or the list is empty).
    std::optional<Found> lookUp(const QString &name);

    // The name as the file would store it (cut to 40 bytes, characters the code page lacks
    // replaced).
    QString storedName(const QString &typed) const;
    // Whether a stored name belongs to another contact already. Saving a contact under its own
    // name (ownName, when changing one) stays allowed, also where the file holds it twice.
    bool isNameTaken(const QString &stored, const QString &ownName = QString()) const;

    // ---- changes
    struct Replacing {
        int row = -1;      // the list entry of the contact being changed
        int position = -1; // its record
    };
    struct Saved {
        int row = -1;      // the saved name's list entry
        int position = -1; // its record
        Contact stored;    // the texts as the file holds them now
        bool reopened = true;
    };
    // Writes the contact: appended, or over the record being replaced. Creates the data file when
    // it is missing (then the record goes first, as a new one). After the write the file is opened
    // again and counted; the list follows the record (the changed entry removed, the stored name
    // added) and saved() is emitted. When that reopen fails the list still follows the written
    // record (saved() with reopened false), then the error is thrown: `written` tells the caller
    // that the record is on file. A failure before the write changes nothing.
    Saved save(const Contact &contact, std::optional<Replacing> replacing, bool *written = nullptr);

    // Deletes the contact of list entry `row`: blanks its record (the first of its name), takes
    // the entry out of the list and compacts the file. When the compaction fails part-way the list
    // is made again from what the file holds (relisted()), then the error is thrown.
    void remove(int row);

    // Lists the file's names again. If the file cannot be read, the list is left empty and the
    // total is what could be measured (0 when the file cannot be opened). Never throws.
    void relist();

signals:
    void totalChanged(int total);
    void saved(const kartolino::AddressBook::Saved &saved);
    void relisted();

private:
    void setTotal(int total);
    void assignNames(const QStringList &names);

    const CodePage &codePage_;
    std::unique_ptr<RecordStore> store_;
    NameIndex *names_;
    int total_ = 0;
};

} // namespace kartolino
