#pragma once
// The exports of libQN_TEKRA.so, declared once: the library's definitions
// are compiled against these declarations (a definition that differs from
// its line here does not compile) and so is the host driver tekra-host,
// which calls them through the loader with exactly these types.
//
// Plain C names, 8-bit texts, int-sized results. Texts may be null (they
// read as empty); output buffers are the caller's, of the sizes given.
// Amounts are whole cents; linked ids are the host's ledger ids (0 is
// refused by every export that takes one).
//
// MoveStoredCCInfo takes the old linked id and the new responsible party's
// id as a text, and returns the linked id it gave the moved card (0 on any
// refusal, each refusal a line in "QN_CONVERSION.log"). The new record's
// linked id is chosen by the library (the host cannot give one), while the
// new responsible party must be given. A host built to a table that passes
// a second id in place of the text hands the library a number where it
// reads a pointer: such a host must be rebuilt against this header.
#include <cstdint>

#include "platform/os/export.h"

// ---- initialisation and version ----------------------------------------------
TEKRA_EXPORT int GetMajorVersion(void);
TEKRA_EXPORT int GetMinorVersion(void);
TEKRA_EXPORT int InitQN_TEKRA(const char* p_strMerchantIniFile, const char* p_strPracticeIniFile,
                              const char* p_strDataPath, std::uint32_t lMerchantId,
                              const char* p_strLogName, const char* p_strAppName,
                              const char* p_strAccountDesc, const char* p_strBalanceDesc,
                              const char* p_OCXDir, int nReceiptOpt, const char* p_strFeatName);
TEKRA_EXPORT int SetupQN_TEKRA(const char* merchantIni, const char* practiceIni,
                               const char* dataPath, int merchantId, const char* userName);
// The host driver's hook (no export of the host's): a new ledger
// transaction id from the data folder's system record.
TEKRA_EXPORT std::uint32_t TekraHostAssignTransId(void);
// The host driver's hook in a build with the test switches (none in a
// release: it answers 0): the scripted user of a script file takes over.
TEKRA_EXPORT int TekraHostUseScript(const char* scriptPath);
// The same build's other hook (0 elsewhere): the scripted user's record so
// far written to a file.
TEKRA_EXPORT int TekraHostSaveRecord(const char* recordPath);

// ---- settings screens --------------------------------------------------------
TEKRA_EXPORT int DisplayWorkstationDlg(void);
TEKRA_EXPORT int DisplayPracticeDlg(void);
TEKRA_EXPORT int DisplayMerchantDlg(void);
// Support's hook (no export of the host's): the reset of the data folder's
// journals behind the support access code (SettingsExports.cpp).
TEKRA_EXPORT int TekraSupportResetJournals(void);

// ---- card transactions -------------------------------------------------------
// The dialog's sale and refund give the amount in cents, 0 when nothing
// moved, or kSilentSaleMayBeCharged (below) when the request went out and no
// answer was stored: the transaction is kept, waiting for a check, and a
// call for the same linked id is refused with that value until the operator
// has decided in the pending list.
TEKRA_EXPORT int DoAuthorization(int lDefaultAmount, int lPayOffAmount,
                                 const char* p_strRespPartyId, int lMerchantId,
                                 std::uint32_t lLinkedTransId, const char* p_strPatientName,
                                 const char* p_strPatientNameAddr, const char* p_strTransList,
                                 const char* p_strPracticeNameAddr, const char* p_strZipCode,
                                 int bHideAuthLater);
TEKRA_EXPORT int DoAuthorizationLockAmount(
    int lDefaultAmount, int lPayOffAmount, const char* p_strRespPartyId, int lMerchantId,
    std::uint32_t lLinkedTransId, const char* p_strPatientName, const char* p_strPatientNameAddr,
    const char* p_strTransList, const char* p_strPracticeNameAddr, const char* p_strZipCode,
    int bHideAuthLater, int bLockAmount);
TEKRA_EXPORT int DoRefund(int lAmount, const char* p_strRespPartyId, int lMerchantId,
                          std::uint32_t lLinkedTransId, const char* p_strPatientName,
                          const char* p_strPatientNameAddr, const char* p_strTransList,
                          const char* p_strPracticeNameAddr, const char* p_strZipCode);
// CreateRefund gives 1 when the refund was stored (or a Canadian charge that
// never went out was taken back; a refund the processor approved in part is
// stored for the amount it credited, which its record holds), 0 when nothing
// was refunded, or
// kSilentSaleMayBeCharged when its request went out and no answer was
// stored: the card may have been credited; the refund and its charge wait
// for the operator's check, and no refund of that charge goes meanwhile.
TEKRA_EXPORT int CreateRefund(std::uint32_t lLinkedTransId, int lDefaultAmount,
                              const char* p_strCCInfo, const char* p_strRespPartyId,
                              int lMerchantId, std::uint32_t lCCDataLinkId,
                              const char* p_strPatientName, int unused,
                              const char* p_strPatientNameAddr, const char* p_strPracticeNameAddr);
TEKRA_EXPORT int ReverseTransaction(std::uint32_t lLinkedTransId, const char* p_strPatientNameAddr,
                                    const char* p_strPracticeNameAddr);
TEKRA_EXPORT int DeleteCCTrans(std::uint32_t lLinkedTransId, const char* p_strPatientName,
                               const char* p_strPatientNameAddr, const char* p_strPracticeNameAddr);

// ---- silent charges of a card on file ----------------------------------------
// Each gives the amount authorized in cents; 0 when nothing was charged (a
// refusal, a decline, a request that never left); or kSilentSaleMayBeCharged
// when the request went to the processor and no answer was stored: the sale
// is kept, shown "SENT - MAY BE CHARGED" and sent by no batch run until it is
// checked. The host must not charge it again meanwhile.
inline constexpr int kSilentSaleMayBeCharged = -1;
TEKRA_EXPORT int ProcessSilentAuthAddress(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                          const char* p_strCCInfo, const char* p_strRespPartyId,
                                          int lMerchantId, std::uint32_t lCCDataLinkID,
                                          const char* p_strPatientName,
                                          const char* p_strPatientNameAddr, int unused,
                                          int bSilent);
TEKRA_EXPORT int ProcessSilentAuthFlag(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                       const char* p_strCCInfo, const char* p_strRespPartyId,
                                       int lMerchantId, std::uint32_t lCCDataLinkID,
                                       const char* p_strPatientName, const char* unused,
                                       int bSilent);
TEKRA_EXPORT int ProcessSilentAuthorization(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                            const char* p_strCCInfo, const char* p_strRespPartyId,
                                            int lMerchantId, std::uint32_t lCCDataLinkID,
                                            const char* p_strPatientName, const char* unused);

// ---- batch and pending authorization -----------------------------------------
TEKRA_EXPORT int CreateBatchAuthorization(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                          const char* p_strCCInfo, const char* p_strAccountId,
                                          int lMerchantId, std::uint32_t lCCDataLinkId,
                                          const char* p_strPatientName, int unused);
TEKRA_EXPORT int DoBatchAuthorizations(void);
TEKRA_EXPORT int ShowPendingAuthDialog(int bAllowManualAuth);

// ---- queries and views (output buffers: CCInfo 257, authorization number
// 50, merchant id 64, expiry 5 bytes) ---------------------------------------
TEKRA_EXPORT std::int32_t ViewCCTransaction(std::uint32_t lLinkedTransId, int unused);
TEKRA_EXPORT int ViewLastCCNumForAcct(const char* p_strAccountID);
TEKRA_EXPORT int ViewCCNumForTrans(std::uint32_t lLinkedTransId);
TEKRA_EXPORT std::uint32_t RetrieveCCInfo(std::uint32_t lLinkedTransId, char* p_strCCInfo);
TEKRA_EXPORT std::uint32_t GetLastCCNumForAcct(const char* p_strAccountID, char* p_strCCInfo);
TEKRA_EXPORT int RetrieveCCTransStatus(std::uint32_t lLinkedTransId);
TEKRA_EXPORT int RetrieveCCAuthNumber(std::uint32_t lLinkedTransId, char* p_strAuthNum);
TEKRA_EXPORT int RetrieveCCType(std::uint32_t lLinkedTransId);
TEKRA_EXPORT int GetMerchantID(char* p_strMerchantID);
TEKRA_EXPORT int GetCardExpirationDate(std::uint32_t lLinkedTransId, char* p_strExpDate);

// ---- cards on file (CCInfo buffers of 512 bytes) ------------------------------
TEKRA_EXPORT std::uint32_t AddNewStoredCCInfo(char* p_strCCInfo);
TEKRA_EXPORT int ConvertVisaNetToCrypted(void);
TEKRA_EXPORT std::uint32_t CaptureCCInfo(const char* p_strZipCode, char* p_strCCInfo);
TEKRA_EXPORT int EditStoredCCInfo(std::uint32_t lLinkedTransId);

// ---- settlement, reports and receipts ----------------------------------------
TEKRA_EXPORT int ShowSettlementStages(int bAllowMarkSettled);
TEKRA_EXPORT int ShowPendingDialog(int unused, int bAllowMarkSettled);
TEKRA_EXPORT int ShowSendingDialog(void);
TEKRA_EXPORT int ShowSendingMerchantDialog(int nMerchantId);
TEKRA_EXPORT int ShowConfirmationView(void);
TEKRA_EXPORT int PrintSettlement(void);
TEKRA_EXPORT int PrintPreviewSettlement(void);
TEKRA_EXPORT int PrintOldSettlement(void);
TEKRA_EXPORT int PrintPreviewOldSettlement(void);
TEKRA_EXPORT int PrintTodaysSettleConfirmation(void);
TEKRA_EXPORT int PrintPreviewTodaysSettleConfirmation(void);
TEKRA_EXPORT int PrintPendingAuthorizations(void);
TEKRA_EXPORT int PrintPreviewPendingAuthorizations(void);
TEKRA_EXPORT int OutstandingAuthorizations(void);
TEKRA_EXPORT int OutstandingBatches(int bShowMessages);
TEKRA_EXPORT int PrintReceipt(std::uint32_t lLinkedTransId, const char* p_strPatNameAddr,
                              const char* p_strTransList, const char* p_strPracNameAddr);
TEKRA_EXPORT int PrintPreviewReceipt(std::uint32_t lLinkedTransId, const char* p_strPatNameAddr,
                                     const char* p_strTransList, const char* p_strPracNameAddr);

// ---- ACH, Canadian EFT and online payments -----------------------------------
TEKRA_EXPORT void ACH_CanadianACHSettings(const char* dataFolder);
TEKRA_EXPORT void ACH_CanadianACHReports(const char* dataFolder);
TEKRA_EXPORT void ACH_CanadianRetrieveReports(const char* dataFolder);
TEKRA_EXPORT int ACH_GetMerchantCount(const char* dataFolder);
TEKRA_EXPORT int ACH_LoadConfigFile(std::int32_t ownerWindow, const char* startFolder);
TEKRA_EXPORT int ACH_SubmitTransaction(std::int32_t merchantIndex, const char* route,
                                       const char* account, const char* name, float amount,
                                       const char* description, std::int32_t business,
                                       std::int32_t savings, const char* patientName,
                                       std::int32_t unused, std::int32_t lastPayment,
                                       const char* dataFolder);
TEKRA_EXPORT int EC_LoadSettings(std::int32_t ignored, const char* folder);
TEKRA_EXPORT int EC_DownLoad(std::int32_t ignored, const char* folder);
TEKRA_EXPORT int EC_ViewReport(std::int32_t ignored, const char* folder);
TEKRA_EXPORT int EC_ViewPastReport(std::int32_t ignored, const char* ignoredFolder);
TEKRA_EXPORT int EC_Cleanup(std::int32_t ignored, const char* folder);

// ---- maintenance and conversion ----------------------------------------------
TEKRA_EXPORT int PerformRebuildReindex(void);
TEKRA_EXPORT int InitDBConversion(const char* oldPath, const char* newPath);
TEKRA_EXPORT int MoveTransactionInfo(std::uint32_t lOldLinkedTransId,
                                     std::uint32_t lNewLinkedTransId,
                                     const char* p_strNewRespPartyId);
TEKRA_EXPORT int MoveStoredCCInfo(std::uint32_t lOldLinkedTransId, const char* p_strNewRespPartyId);
TEKRA_EXPORT void EndConversionUtil(void);
TEKRA_EXPORT int ResetDatesUtility(void);
TEKRA_EXPORT void DataDumpUtility(void);
TEKRA_EXPORT void RebuildDatabaseUtility(void);
TEKRA_EXPORT void HalvixAccountFix(void);
TEKRA_EXPORT int AddBulkAuthoirzations(void);
