#pragma once
// The store's record buffer as bytes, for the tests of the file format's byte rules.

#include "store/record_store.h"

namespace kartolino {

struct RecordStoreProbe {
    static TAddressRecord &buffer(RecordStore &store) { return store.buffer_; }
    // A count measured before the file was cut short by someone else.
    static void setRecordCount(RecordStore &store, int count) { store.recordCount_ = count; }
};

} // namespace kartolino
