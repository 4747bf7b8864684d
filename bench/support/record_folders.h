#pragma once
// The data files the benchmarks time: "Records.dat" of made-up contacts, written as the store
// keeps them (code page 1252), each size made once per program run.

#include "core/contact.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <random>

namespace kartolino::bench {

// Writes `count` records to `path`, the i-th made by `contactAt(i)`, a block of 4,096 at a time.
// Ends the program when the file cannot be written: no figure could be trusted after that.
void writeRecordFile(const QString &path, int count, const std::function<Contact(int index)> &contactAt);

// The floor of any rewrite of a data file: `path` copied in 1 MiB blocks to a new file, flushed
// and renamed over a copy beside it. False when a write failed.
bool copyFileRaw(const QString &path);

// A folder with "Records.dat" of n contacts per size n, made on first use. Every size starts from
// the same seed, so a size's contacts are the same in every run.
class RecordFolders {
public:
    using ContactAt = std::function<Contact(int index, int count, std::mt19937 &random)>;
    explicit RecordFolders(ContactAt contactAt) : contactAt_(std::move(contactAt)) {}

    const QString &folder(int count);

private:
    ContactAt contactAt_;
    std::map<int, std::unique_ptr<QTemporaryDir>> folders_;
    std::map<int, QString> paths_;
};

} // namespace kartolino::bench
