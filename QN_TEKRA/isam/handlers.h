/*
 * Declares the handlers of the start-up, file, record, key and ISAM-layer calls; the guard above
 * it stops any includer that is not storage-engine code. Every handler has one shape: it takes the
 * engine instance and the call's argument record by non-const reference, so it may change the
 * instance's state and write results into the argument record. The file-set maintenance handlers
 * are declared apart, in file_set_maintenance.h, with the same shape.
 */
#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Handlers of the accepted function numbers, grouped by the file that owns
// them. Each returns the call's error code; see dispatcher.h.
#include "QN_TEKRA/isam/dispatcher.h"

namespace isam {

// engine_start.cpp
int HandleStartEngine(EngineInstance& inst, CallArgs& args);
int HandleStopEngine(EngineInstance& inst, CallArgs& args);
int HandleSessionNodeName(EngineInstance& inst, CallArgs& args);
int HandleEngineOptions(EngineInstance& inst, CallArgs& args);
int HandleCounterStatistics(EngineInstance& inst, CallArgs& args);
int HandleSettingStatistics(EngineInstance& inst, CallArgs& args);
int HandleFileStatistics(EngineInstance& inst, CallArgs& args);

// temp_name.cpp
int HandleTempName(EngineInstance& inst, CallArgs& args);

// file_create.cpp
int HandleMakeDataFile(EngineInstance& inst, CallArgs& args);
// Builds single files; it is a different handler from HandleMakeFileSet below and from
// HandleCreateFileSet in file_set_maintenance.h, so a change to one does not reach the others.
int HandleMakeIndexFile(EngineInstance& inst, CallArgs& args);
int HandleDefineMember(EngineInstance& inst, CallArgs& args);
int HandleMakeFileSet(EngineInstance& inst, CallArgs& args);

// file_open.cpp
int HandleOpenFile(EngineInstance& inst, CallArgs& args);
int HandleCloseFile(EngineInstance& inst, CallArgs& args);
int HandleDeleteFile(EngineInstance& inst, CallArgs& args);
int HandleRenameFile(EngineInstance& inst, CallArgs& args);

// file_info.cpp
int HandleFindFreeFiles(EngineInstance& inst, CallArgs& args);
int HandleQueryFileInfo(EngineInstance& inst, CallArgs& args);
int HandleSetFileMode(EngineInstance& inst, CallArgs& args);
int HandleSetHeaderValue(EngineInstance& inst, CallArgs& args);
int HandleRecordSerial(EngineInstance& inst, CallArgs& args);
int HandleFileName(EngineInstance& inst, CallArgs& args);
int HandleFlush(EngineInstance& inst, CallArgs& args);
int HandleParameterFiles(EngineInstance& inst, CallArgs& args);

// record_handlers.cpp
int HandleAllocateRecord(EngineInstance& inst, CallArgs& args);
int HandleWriteRecord(EngineInstance& inst, CallArgs& args);
int HandleReadRecord(EngineInstance& inst, CallArgs& args);
int HandleFreeRecord(EngineInstance& inst, CallArgs& args);
int HandleCountActive(EngineInstance& inst, CallArgs& args);
int HandleCountEntries(EngineInstance& inst, CallArgs& args);
int HandleRecordLock(EngineInstance& inst, CallArgs& args);

// key_handlers.cpp
int HandleInsertKey(EngineInstance& inst, CallArgs& args);
int HandleAppendSortedKey(EngineInstance& inst, CallArgs& args);
int HandleRemoveKey(EngineInstance& inst, CallArgs& args);
int HandleRemoveUniqueKey(EngineInstance& inst, CallArgs& args);
int HandleFindEqualKey(EngineInstance& inst, CallArgs& args);
// The find handlers all share the one signature.
int HandleFindFirstKey(EngineInstance& inst, CallArgs& args);
int HandleFindLastKey(EngineInstance& inst, CallArgs& args);
int HandleFindAtOrAfter(EngineInstance& inst, CallArgs& args);
int HandleFindAfter(EngineInstance& inst, CallArgs& args);
int HandleFindBefore(EngineInstance& inst, CallArgs& args);
int HandleFindAtOrBefore(EngineInstance& inst, CallArgs& args);
int HandleFindAtOffset(EngineInstance& inst, CallArgs& args);
int HandleCountKeysBetween(EngineInstance& inst, CallArgs& args);
int HandleReadCurrentKey(EngineInstance& inst, CallArgs& args);

// isam_layer.cpp
int HandleKeepCurrentRecord(EngineInstance& inst, CallArgs& args);
int HandleRestoreCurrentRecord(EngineInstance& inst, CallArgs& args);
int HandleAttachFilter(EngineInstance& inst, CallArgs& args);
int HandleFirstInSet(EngineInstance& inst, CallArgs& args);
int HandleLastInSet(EngineInstance& inst, CallArgs& args);
// This is not HandleClearError, which is declared in file_set_maintenance.h.
int HandleClearTransactionMark(EngineInstance& inst, CallArgs& args);
int HandleMakeContextTable(EngineInstance& inst, CallArgs& args);
int HandleSwitchContext(EngineInstance& inst, CallArgs& args);
int HandleFreeContexts(EngineInstance& inst, CallArgs& args);

}  // namespace isam
