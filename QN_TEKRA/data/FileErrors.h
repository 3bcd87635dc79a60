#pragma once
// Reports of failed operations on data and index files.
//
// A report looks the error's text and the context's text up in the
// system-error message file, shows message 8015 (file number, record name,
// error, context text), then shows the error text and writes "FILE %d, %s %s"
// (file number, record name, error text) to the error log under the error
// number.
#include <cstdint>

namespace tekra {

struct FileDescriptor;
struct IndexDefinition;

constexpr std::uint32_t kMsgFileErrorReport = 8015;

// What failed: message numbers of the system-error message file.
enum FileErrorContext : std::uint32_t {
    kContextCloseIndexFile = 220,
    kContextKeySearch = 240,
    kContextFreeRecord = 40130,
    kContextAllocateRecord = 40140,
    kContextWriteRecord = 40150,
    kContextChangeKey = 40160,
    kContextReadRecord = 40170,
    kContextCreateDataFile = 40180,
    kContextCloseDataFile = 40190,
    kContextOpenDataFile = 40200,
    kContextCreateIndexFile = 40210,
    kContextCloseNewIndexFile = 40220,
    kContextOpenIndexFile = 40230,
    kContextAddWhileCurrent = 40400,
};

void ReportFileError(const char* recordName, int fileNumber, int error, std::uint32_t context);
// With the data-file number and record name of `descriptor`.
void ReportFileError(const FileDescriptor& descriptor, int error, std::uint32_t context);
// With the key-file number and index name of `index`.
void ReportFileError(const IndexDefinition& index, int error, std::uint32_t context);

}  // namespace tekra
