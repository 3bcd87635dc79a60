#pragma once
// The code side of the table catalogue: for each host file with a record
// class, its record factory (a new object of the class with its defaults)
// and its computed and related-record columns; and the two definers every
// full-form registration calls, which fill a file's catalogue from the
// generated data (HostSchema.h) and this table:
//
// | definer       | adds, in order                                              |
// |---------------|-------------------------------------------------------------|
// | relations     | the links, then the child relations (owner: the file's own |
// |               | type), then the computed and related-record columns        |
// | list columns  | the list columns; ZIP CODE's computed column after them    |
//
// Computed columns:
//
// | file     | title               | code       | text                          |
// |----------|---------------------|------------|-------------------------------|
// | ZIP CODE | "City, State Zip"   | "CitStZip" | the ZIP record's text, style 5|
// | PROVIDER | "Full Name"         | "FullName" | the provider's name, mode 0   |
// | PROVIDER | "Name And Degree"   | "NmAndDgr" | mode 3                        |
// | PROVIDER | "Title Name Degree" | "TtlNmDgr" | mode 4                        |
// | PROVIDER | "Title And Name"    | "TtlAndNm" | mode 2                        |
// | REFERRING DR | "Full Name"     | "FullName"   | the doctor's name, mode 0 |
// | REFERRING DR | "Title And Name"| "TtlAndName" | mode 2                    |
// | REFERRING DR | "Name And Degree" | "NmAndDgr" | mode 3                    |
// | ACCOUNT  | "Amount Due"        | "AmtDue"   | "$%.2lf" of `Balance` - `InsBalance` |
// | ACCOUNT  | "Guar n Title And Name" | "GnTtlAndName" | guarantor n (1-4), mode 4  |
// | PATIENT  | "Full Name"         | "FullName" | the patient's name, mode 0    |
// | PATIENT  | "Title And Name"    | "TtlAndName" | mode 8                      |
// | PATIENT  | "Budget Plan Last Month Payment" | "BpLstMnthPmt" | "$%.2lf" of  |
// |          |                     |            | the budget plan's last payment|
// | PATIENT  | "Next Recall Due Date" | "NxtRclDueDt" | recall 0's, date style 2 |
//
// Related-record columns: PATIENT "Next Appointment" ("NxtAppt", type 12):
// the patient's next appointment (Patient.h).
#include <vector>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/records/schema/HostFiles.h"

namespace tekra {

// The record factory of `file`; null for a file without a record class.
DBFile::CreateRecord RecordFactoryOf(HostFile file);

// The definers of the full-form registrations.
void DefineHostRelations(DBFile& file);
void DefineHostListColumns(DBFile& file);

// The full-form files that have no record class yet, in load order.
std::vector<HostFile> FilesWithoutRecordClass();

}  // namespace tekra
