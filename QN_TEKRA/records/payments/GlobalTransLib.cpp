/*
 * Gives the Canadian card transaction record its fixed layout: a table that ties each member to
 * its catalogue id, stored offset and width, plus the card area offsets, both handed to
 * CardTransactionRec through Layout. It also rebuilds IsCardPresent on reread and sets the
 * defaults of a new record.
 */
#include "QN_TEKRA/records/payments/GlobalTransLib.h"

#include <array>

#include "QN_TEKRA/records/payments/CardNumbers.h"

namespace tekra {

namespace {

using R = BaseGLOBALTRANS_LIB;

// GetFieldVar never finds entries with id 0. SettleFlag and InvoiceId share 40341 and are told
// apart by catalogue offset. Catalogued entries have offset -1, so pack and unpack skip them.
constexpr std::array kFields = {
    Stored<&R::DateCreated>(40300, 5, 2),
    Stored<&R::LastUpdateTime>(40302, 7, 2),
    Stored<&R::LastUpdate>(40301, 9, 2),
    Catalogued<&R::SubmitDate>(40303, 11, 30),
    Stored<&R::LinkedTransId>(40304, 41, 4),
    Stored<&R::TransType>(40305, 45, 21),
    Stored<&R::CardholderIdCode>(40306, 66, 1),
    Stored<&R::EntryMode>(40307, 67, 20),
    Stored<&R::CardNum>(40308, 87, 23, StoredAs::kCard),
    Stored<&R::PNRef>(40309, 110, 4),
    Catalogued<&R::OrigPNRef>(40310, 114, 4),
    Stored<&R::Result>(40311, 118, 4),
    Stored<&R::ApprovalCode>(40312, 122, 50),
    Stored<&R::Date>(40313, 172, 2),
    Stored<&R::Time>(40314, 174, 4),
    Stored<&R::AVSResp>(40315, 178, 1),
    Stored<&R::TransactionId>(40316, 179, 17, StoredAs::kMarked),
    Stored<&R::ValCode>(40317, 196, 6, StoredAs::kMarked),
    Stored<&R::SettlAmt>(40318, 202, 4),
    Stored<&R::AuthAmt_100>(40319, 206, 4),
    Stored<&R::FName>(40320, 210, 16, StoredAs::kCard),
    Stored<&R::LName>(40321, 226, 16, StoredAs::kCard),
    Stored<&R::ExpDate>(40322, 242, 5, StoredAs::kCard),
    Stored<&R::Zip>(40323, 247, 10, StoredAs::kCard),
    Stored<&R::IsOffLine>(40324, 257, 1),
    Stored<&R::ProviderId>(40325, 258, 2),
    Stored<&R::SequenceNo>(40326, 260, 2),
    Stored<&R::SettleDate>(40327, 262, 2),
    Stored<&R::wBatchNum>(40328, 264, 2),
    Stored<&R::bAuthorized>(40329, 326, 2),
    Stored<&R::strAccountID>(40330, 266, 30),
    Stored<&R::PatientName>(40331, 296, 30),
    Catalogued<&R::AccountType>(40333, 405, 11),
    Catalogued<&R::AVSRespTxt>(40334, 466, 26),
    Catalogued<&R::CVResp>(40335, 492, 1),
    Catalogued<&R::CVRespTxt>(40336, 493, 26),
    Catalogued<&R::TotalAmt_100>(40337, 519, 4),
    Catalogued<&R::SettleBatchNumber>(40338, 523, 4),
    Catalogued<&R::SettleBatchID>(40339, 527, 15),
    Catalogued<&R::VoidFlag>(40340, 542, 1),
    Catalogued<&R::SettleFlag>(40341, 543, 1),
    Stored<&R::InvoiceId>(40341, 328, 60),
    Catalogued<&R::IsCardPresent>(0, -1, 0),
    Stored<&R::ManualSettle>(0, 644, 1),
    Stored<&R::ResultText>(0, 416, 50),
    Catalogued<&R::ResponseXML>(0, -1, 0),
};

// The card slots at 210, 226, 87, 242 and 247 match the FName, LName, CardNum, ExpDate and Zip
// entries. The tail length byte sits at 554, the 15-byte tail at 555 to 569 and the 74-byte key
// block at 570 to 643, just before ManualSettle at 644. The binding reads the linked id at 41 and
// the 30-byte account at 266.
const TransactionLayout kLayout = {
    kFields,
    {{210, 226, 87, 242, 247}, 554, 555, 570, 41, 266, 30},
    kGlobalMajorErrorText,
};

}  // namespace

BaseGLOBALTRANS_LIB::BaseGLOBALTRANS_LIB(DBFile& file) : CardTransactionRec(file) {}

const TransactionLayout& BaseGLOBALTRANS_LIB::Layout() const {
    return kLayout;
}

int BaseGLOBALTRANS_LIB::Reread() {
    const int result = DBRec::Reread();
    // IsCardPresent is not stored, so it is rebuilt from TransType after each reread: true only
    // for the sale type.
    IsCardPresent.SetValue(TransType.EqualsText(kSaleTransType));
    return result;
}

void BaseGLOBALTRANS_LIB::Reset() {
    {
        // The temporary lives only in this block, so it is gone before the defaults below are set.
        BaseGLOBALTRANS_LIB fresh(*File());
        Assign(fresh);
    }
    TransType = kSaleTransType;
    IsCardPresent.SetValue(true);
    ManualSettle.SetValue('N');
    EntryMode = kManualEntryMode;
    LastUpdate.SetDate(SYSDATE::Today());
    LastUpdateTime.SetNow();
}

String BaseGLOBALTRANS_LIB::Description() {
    return MaskCardNumber(CardNum);
}

}  // namespace tekra
