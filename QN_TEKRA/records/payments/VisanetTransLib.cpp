/*
 * Describes the stored layout of a Visanet card transaction record and the record's own behaviour
 * on top of the shared card-transaction base. kFields pairs each member with an id, a position and
 * a width, plus an optional storage kind. kLayout bundles that table with the positions of the
 * card fields and the error text. The base class reads and writes through Layout(). Reread and
 * Reset keep the computed IsSale flag in step with Code.
 */
#include "QN_TEKRA/records/payments/VisanetTransLib.h"

#include <array>

#include "QN_TEKRA/records/payments/CardNumbers.h"

namespace tekra {

namespace {

using R = BaseVISANETTRANS_LIB;

// Positions chain: each Stored entry starts where the one before ends (5+2=7, 7+2=9, 181+30=211).
// List order is not position order, since ManualSettle at 305 comes before strResponseText at 211.
// The Catalogued entries carry -1 where a position would be.
constexpr std::array kFields = {
    Stored<&R::DateCreated>(40200, 5, 2),
    Stored<&R::LastUpdateTime>(40202, 7, 2),
    Stored<&R::LastUpdate>(40201, 9, 2),
    Stored<&R::LinkedTransId>(40203, 11, 4),
    Stored<&R::Code>(40205, 15, 3),
    Stored<&R::CardholderIdCode>(40206, 18, 1),
    Stored<&R::AcctDataSourceCode>(40207, 19, 1),
    Stored<&R::AcctNo>(40208, 20, 23, StoredAs::kCard),
    Stored<&R::ReturnedACI>(40209, 43, 1),
    Stored<&R::AuthSourceCode>(40210, 44, 1),
    Stored<&R::ResponseCode>(40211, 45, 3),
    Stored<&R::AuthCode>(40212, 48, 7),
    Stored<&R::Date>(40213, 55, 2),
    Stored<&R::Time>(40214, 57, 4),
    Stored<&R::AVSResultCode>(40215, 61, 1),
    Stored<&R::Identifier>(40216, 62, 17, StoredAs::kMarked),
    Stored<&R::ValidationCode>(40217, 79, 6, StoredAs::kMarked),
    Stored<&R::SettlAmt>(40218, 85, 4),
    Stored<&R::AuthAmt>(40219, 89, 4),
    Stored<&R::FName>(40220, 93, 16, StoredAs::kCard),
    Stored<&R::LName>(40221, 109, 16, StoredAs::kCard),
    Stored<&R::ExpDate>(40222, 125, 5, StoredAs::kCard),
    Stored<&R::ZipCode>(40223, 130, 10, StoredAs::kCard),
    Stored<&R::IsOffLine>(40224, 140, 1),
    Stored<&R::ProviderId>(40225, 141, 2),
    Stored<&R::SequenceNo>(40226, 143, 2),
    Stored<&R::DateSettled>(40227, 145, 2),
    Stored<&R::wBatchNum>(40228, 147, 2),
    Stored<&R::bAuthorized>(40231, 149, 2),
    Stored<&R::strAccountID>(40229, 151, 30),
    Stored<&R::PatientName>(40230, 181, 30),
    Stored<&R::ManualSettle>(40236, 305, 1),
    Stored<&R::strResponseText>(0, 211, 17),
    Stored<&R::strInvoiceId>(40234, 228, 60),
    Stored<&R::strRefNumber>(40235, 288, 13),
    Catalogued<&R::IsSale>(0, -1, 0),
    Stored<&R::IsPaymentPlan>(40237, 301, 1, StoredAs::kBlankFalse),
    Stored<&R::strCardProductCode>(40238, 396, 3),
    Stored<&R::strSpendQualID>(40239, 399, 2),
    Stored<&R::IsConverted>(40240, 401, 1, StoredAs::kBlankFalse),
    Catalogued<&R::ReversalNote>(0, -1, kReversalNoteWidth),
};

// The five grouped numbers are the positions of FName, LName, AcctNo, ExpDate and ZipCode in
// kFields. 11 is LinkedTransId's position, and 151, 30 are strAccountID's position and width.
// Change them together with kFields.
const TransactionLayout kLayout = {
    kFields,
    {{93, 109, 20, 125, 130}, 306, 307, 322, 11, 151, 30},
    kVisanetMajorErrorText,
};

}  // namespace

BaseVISANETTRANS_LIB::BaseVISANETTRANS_LIB(DBFile& file) : CardTransactionRec(file) {}

const TransactionLayout& BaseVISANETTRANS_LIB::Layout() const {
    return kLayout;
}

int BaseVISANETTRANS_LIB::Reread() {
    // IsSale is recomputed from the freshly read Code after the base read, so it always reflects
    // the stored code.
    const int result = DBRec::Reread();
    IsSale.SetValue(Code.EqualsText(kSaleCode));
    return result;
}

void BaseVISANETTRANS_LIB::Reset() {
    {
        // A record built on the same file carries every member's default. Assigning it clears this
        // one. The scope destroys the temporary before the defaults below are set.
        BaseVISANETTRANS_LIB fresh(*File());
        Assign(fresh);
    }
    DateCreated.SetDate(SYSDATE::Today());
    Code = kSaleCode;
    IsSale.SetValue(true);
    ManualSettle.SetValue('N');
    AcctDataSourceCode.SetValue('X');
    LastUpdate.SetDate(SYSDATE::Today());
    LastUpdateTime.SetNow();
    IsPaymentPlan.SetValue(false);
    IsConverted.SetValue(false);
}

String BaseVISANETTRANS_LIB::Description() {
    // Gives the masked account number, so the full card number is not used as the record's
    // description.
    return MaskCardNumber(AcctNo);
}

}  // namespace tekra
