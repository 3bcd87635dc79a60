/*
 * Reports a failed data or index file operation to the user and to the error log. The error number
 * and the context number are both looked up as texts in the system-error message file named by the
 * library context. The descriptor and index overloads only pick the file number and name and
 * forward to the first overload.
 */
#include "QN_TEKRA/data/FileErrors.h"

#include <string>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/data/ErrorLog.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/MessageFiles.h"
#include "QN_TEKRA/data/Prompts.h"

namespace tekra {

void ReportFileError(const char* recordName, int fileNumber, int error, std::uint32_t context) {
    const std::string& path = Context().sysErrMessageFilePath;
    // A null record name becomes empty, so the shown message and the concatenated log line both
    // get a valid string.
    const char* name = recordName ? recordName : "";
    std::string errorText = LookupMessageText(path, static_cast<std::uint32_t>(error));
    std::string contextText = LookupMessageText(path, context);
    ShowResourceMessage(kMsgFileErrorReport, fileNumber, name, error, contextText);
    // For file 3 and record "CUST" the line reads "FILE 3, CUST " followed by the error text. It
    // is logged under the error number.
    std::string logged = "FILE " + std::to_string(fileNumber) + ", " + name + " " + errorText;
    ShowAndLogError(static_cast<std::uint32_t>(error), logged.c_str(), errorText.c_str());
}

void ReportFileError(const FileDescriptor& descriptor, int error, std::uint32_t context) {
    ReportFileError(descriptor.recordName, descriptor.dataFileNumber, error, context);
}

void ReportFileError(const IndexDefinition& index, int error, std::uint32_t context) {
    ReportFileError(index.name, index.keyFileNumber, error, context);
}

}  // namespace tekra
