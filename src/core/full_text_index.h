#pragma once
// The search in every field, folded once per record: each record's nine texts as the search
// compares them (searchFolded, in UTF-8, fields apart), all records in one block. A search is then
// one pass over that block, without decoding or folding a record again.

#include "core/contact.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kartolino {

class CodePage;
class RecordStore;
struct TAddressRecord;

// Folds a record's texts as searchFolded would fold each decoded field. A single-byte code page
// folds through a table of its 256 bytes; that is the same as folding the whole text, since the
// folding takes every character on its own (marks are dropped, not combined).
class RecordFolder {
public:
    explicit RecordFolder(const CodePage &codePage);

    // Appends the record's nine folded texts to `out`, each ended by a 0 byte (which no folded
    // text holds: a 0 in a field folds to U+FFFD).
    void append(const TAddressRecord &record, std::string &out) const;
    // The text the folded records are searched for; empty when nothing can be found with it.
    static QByteArray needle(const QString &text);
    // Which fields of one record's folded texts (as append() wrote them) contain the needle.
    static QList<Field> fieldsWith(std::string_view folded, std::string_view needle);

private:
    // Folds one field through the table to `end`, with its closing 0; returns the new end.
    char *foldField(std::uint8_t length, const char *text, std::size_t capacity, char *end) const;
    const CodePage &codePage_;
    bool table_ = false;
    // Per byte: its folded UTF-8 bytes (the first 7) and how many there are.
    std::array<std::array<char, 8>, 256> folded_{};
};

// Every named record's folded texts, kept in step with the file by the book's changes. Memory:
// about the length of the texts, plus 16 bytes per record.
class FullTextIndex {
public:
    // One scan of the store's first recordCount() records. Throws StoreError when the file cannot
    // be read (the index is then empty). Safe on a worker thread for a store of its own:
    // progress(percent) is called there now and then, and once `cancel` is set the scan stops
    // and false comes back (the index empty).
    bool build(RecordStore &store, const std::function<void(int percent)> &progress = {},
               const std::atomic<bool> *cancel = nullptr);
    void clear();
    // The records of the file this index stands for, blank ones included.
    int records() const { return records_; }

    // Record `position` now holds `stored` (a save: over a record, or appended at the end).
    void set(int position, const Contact &stored, const CodePage &codePage);
    // The records at `gone` (sorted) left the file and the later ones moved down.
    void recordsRemoved(const std::vector<int> &gone);

    // Per record position (records() of them): whether a field contains `text` (case and
    // accents ignored); `count` is set to the number of hits. An empty text finds nothing.
    std::vector<bool> find(const QString &text, int *count = nullptr) const;
    // The fields of record `position` that contain `text`; empty for a record not indexed.
    QList<Field> fieldsWith(int position, const QString &text) const;

private:
    struct Entry {
        std::int32_t position;
        std::uint32_t length;
        std::uint64_t offset;
    };
    void pack();
    void mapPositions();

    std::string text_;             // the folded records, one after the other
    std::vector<Entry> entries_;   // in the order of their texts in text_
    std::vector<std::int32_t> at_; // per position: its entry, -1 for a blank record
    std::size_t unused_ = 0;       // bytes in text_ that no entry uses any more
    int records_ = 0;
};

} // namespace kartolino
