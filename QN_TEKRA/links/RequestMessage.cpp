/*
 * Builds two request bodies: the VisaNet authorization record in a fixed order, and the gateway's
 * form body. Each field goes into a byte buffer through AppendField, which also takes a label.
 * Text bound for the VisaNet record is first made 7-bit by SevenBitText. BuildVisaNetRequest reads
 * the message's merchant and terminal members, may change ApplicationType and TerminalNumber, and
 * hands its buffer to FinishRecord, while BuildGlobalRequest stores its buffer with SetMessage.
 * GlobalExtData::ToXml renders the optional gateway values as XML elements.
 */
#include "QN_TEKRA/links/RequestMessage.h"

#include <cstdlib>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/MessageFields.h"
#include "QN_TEKRA/links/XmlText.h"
#include "platform/text/cstring.h"
#include "platform/text/formescape.h"

namespace tekra {

namespace {

void AppendFS(CUCharArray& buffer) {
    AppendField(buffer, "<FS>", "%c", kFS);
}

void AppendGS(CUCharArray& buffer) {
    AppendField(buffer, "<GS>", "%c", kGS);
}

void AppendGroup(CUCharArray& buffer, const char* number) {
    AppendField(buffer, "Group III Ver.Number", "%s", number);
}

// "10 123", "101234", "20    ".
std::string Cvv2Field(const std::string& value) {
    // Any length other than 4 gets the blank, so "12" gives "10 12".
    if (value == "XXX") return "20    ";
    if (value.size() == 4) return "10" + value;
    return "10 " + value;
}

// The house number of a street: up to its first blank, at most 15
// characters; empty when the street has no blank.
std::string BillingAddress(const std::string& street) {
    // "12 Main St" gives "12", and a first word of 20 characters gives its first 15.
    std::size_t blank = street.find(' ');
    if (blank == std::string::npos) return "";
    return street.substr(0, blank < 15 ? blank : 15);
}

}  // namespace

std::string SevenBitText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    }
    return out;
}

char SevenBitChar(char c) {
    return static_cast<unsigned char>(c) > 0x7F ? '?' : c;
}

// Only text members are escaped; numbers go through std::to_string. Force adds its element only
// when it is exactly 1, so a Force of 2 adds nothing.
std::string GlobalExtData::ToXml() const {
    std::string xml;
    if (!AuthCode.empty()) xml += MakeXmlElement("AuthCode", EscapeXmlText(AuthCode));
    if (Force == 1) xml += "<Force>T</Force>";
    if (TimeOut != 0) xml += MakeXmlElement("TimeOut", std::to_string(TimeOut));
    if (!CustCode.empty()) xml += MakeXmlElement("CustCode", EscapeXmlText(CustCode));
    if (TaxAmt != 0) xml += MakeXmlElement("TaxAmt", std::to_string(TaxAmt));
    if (!RegisterNum.empty()) xml += MakeXmlElement("RegisterNum", EscapeXmlText(RegisterNum));
    if (!City.empty()) xml += MakeXmlElement("City", EscapeXmlText(City));
    if (!BillToState.empty()) xml += MakeXmlElement("BillToState", EscapeXmlText(BillToState));
    if (!CustomerID.empty()) xml += MakeXmlElement("CustomerID", EscapeXmlText(CustomerID));
    return xml;
}

void CRequestMessage::BuildVisaNetRequest(const VisaNetRequestFields& fields) {
    // The codes are compared exactly, so "5a" is neither a reversal nor a refund.
    const bool reversal = fields.authorizationCode == "59" || fields.authorizationCode == "5A";
    // A refund ("CR") names the charge it refunds by the same approval
    // values as a reversal.
    const bool approvalValues = reversal || fields.authorizationCode == "CR";
    WriteVitalLog("\t**** Request Message ****\n");
    if (reversal) WriteVitalLog("\t****REVERSAL ****\n");

    ApplicationType = fields.applicationType;
    // The member itself is corrected, so later builds from this message also send 1.
    if (TerminalNumber == 0) {
        WriteVitalLog("ERROR: Terminal Number is ZERO, setting to 1\n");
        TerminalNumber = 1;
    }
    // The value is trimmed before the emptiness test below, so a CVV2 of only blanks adds no group
    // 007.
    const std::string cvv2 = SevenBitText(Trimmed(fields.cvv2, kWhiteSpace));

    CUCharArray buffer;
    AppendField(buffer, "<STX>", "%c", 0x82);
    AppendField(buffer, "Record Format", "%c", 'D');
    // The override wins over the member, which was just set from fields.applicationType.
    AppendCharField(buffer, "Application Type",
                    fields.applicationTypeOverride ? '4' : ApplicationType, FieldFill::Digits);
    AppendField(buffer, "Message Delimiter", "%c", '.');
    AppendField(buffer, "Acquirer BIN", "%6.6u", AcquirerBIN);
    // The double is printed without decimals and zero-padded to 12 digits: 12345 gives
    // "000000012345".
    AppendField(buffer, "Merchant Number", "%012.0f", MerchantNumber);
    AppendField(buffer, "Store Number", "%4.4d", StoreNumber);
    AppendField(buffer, "Terminal Number", "%4.4d", TerminalNumber);
    AppendCharField(buffer, "Device Code", DeviceCode);
    AppendField(buffer, "Industry Code", "%c", 'R');
    AppendField(buffer, "Currency Code", "%3.3d", CurrencyCode);
    AppendField(buffer, "Country Code", "%3.3d", CountryCode);
    // CityCode is cut to nine characters first, so padding to nine never widens the field.
    AppendField(buffer, "City Code (Zip)", "%-9s", SevenBitText(CityCode.substr(0, 9)).c_str());
    AppendField(buffer, "Language Indicator", "%2.2d", LanguageIndicator);
    AppendField(buffer, "Time Zone Diff.", "%3.3d", TimeZoneDiff);
    AppendField(buffer, "Merchant Cat.Code", "%4.4d", MerchantCategoryCode);
    AppendCharField(buffer, "Requested ACI", RequestedACI);
    AppendField(buffer, "Tran.Sequence Number", "%4.4d", fields.sequenceNumber);
    AppendField(buffer, "Auth.Transaction Code", "%s",
                SevenBitText(fields.authorizationCode).c_str());
    AppendCharField(buffer, "Cardholder ID Code", fields.cardholderIdCode);
    AppendCharField(buffer, "Account Data Source", fields.accountDataSource);
    AppendField(buffer, "Customer Data", "%s", SevenBitText(fields.customerData).c_str());
    AppendFS(buffer);
    AppendFS(buffer);
    AppendField(buffer, "Transaction Amount", "%d", fields.transactionAmount);
    AppendFS(buffer);
    if (reversal) AppendField(buffer, "Settlement Amount", "%d", fields.settlementAmount);
    AppendFS(buffer);
    AppendFS(buffer);
    AppendField(buffer, "Merchant Name", "%-25.25s", SevenBitText(MerchantName).c_str());
    AppendField(buffer, "Merchant City", "%-13.13s", SevenBitText(MerchantCity).c_str());
    AppendField(buffer, "Merchant State", "%2.2s", SevenBitText(MerchantState).c_str());
    AppendFS(buffer);
    if (approvalValues) {
        AppendField(buffer, "Transaction Identifier", "%s",
                    SevenBitText(fields.transactionIdentifier).c_str());
    }
    AppendFS(buffer);
    if (approvalValues) {
        std::string localTime = fields.localTime;
        // "93015" becomes "093015"; an empty time stays empty, and a 4-character time only grows
        // to 5.
        if (!localTime.empty() && localTime.size() != 6) localTime = "0" + localTime;
        AppendField(buffer, "Approval Code", "%s", SevenBitText(fields.approvalCode).c_str());
        AppendField(buffer, "Local Transaction Date", "%s", SevenBitText(fields.localDate).c_str());
        AppendField(buffer, "Local Transaction Time", "%s", SevenBitText(localTime).c_str());
        AppendField(buffer, "Retrieval Reference Number", "%s",
                    SevenBitText(fields.retrievalReferenceNumber).c_str());
    }
    AppendFS(buffer);
    if (!cvv2.empty()) {
        AppendGroup(buffer, "007");
        AppendField(buffer, "CVV2 or CID", "%s", Cvv2Field(cvv2).c_str());
        AppendGS(buffer);
    }
    // Groups 020, 022, 026 and 027 are written on every request, in this order.
    AppendGroup(buffer, "020");
    AppendField(buffer, "Developer ID", "%s", "000382");
    AppendField(buffer, "Version ID", "%s", "B285");
    AppendFS(buffer);
    AppendFS(buffer);
    AppendGS(buffer);
    AppendGroup(buffer, "022");
    AppendGS(buffer);
    AppendGroup(buffer, "026");
    AppendField(buffer, "Prod.Participation Grp", "%s", "A");
    AppendFS(buffer);
    AppendGS(buffer);
    AppendGroup(buffer, "027");
    // Sources 'H' and 'D' pick the code with 'B' in seventh place; every other source gets '6'
    // there.
    const bool swiped = fields.accountDataSource == 'H' || fields.accountDataSource == 'D';
    AppendField(buffer, "POS Data Code", "%s", swiped ? "B01101B54141" : "B01101654141");
    if (CardBrand == 3) {
        AppendGS(buffer);
        AppendGroup(buffer, "029");
        const struct {
            const char* label;
            std::string value;
        } billing[] = {
            {"Cardholder Billing  Zip", CardholderBillingZip},
            {"Cardholder Billing Address", BillingAddress(fields.street)},
            {"Cardholder Billing City", ""},
            {"Cardholder Billing State", ""},
            {"Cardholder Billing Country Code", ""},
            {"Cardholder Billing First Name", CardholderFirstName},
            {"Cardholder Billing Last Name", CardholderLastName},
            {"Cardholder Billing Phone Num", ""},
            {"Ship-to Postal Code", ""},
            {"Ship-to Address", ""},
            {"Ship-to City", ""},
            {"Ship-to State", ""},
            {"Ship-to Country Code", ""},
            {"Ship-to First Name", ""},
            {"Ship-to Last Name", ""},
            {"Ship-to Phone Number", ""},
        };
        // The table is written in order, so reordering its entries reorders the record.
        for (const auto& field : billing) {
            AppendField(buffer, field.label, "%s", SevenBitText(field.value).c_str());
            AppendFS(buffer);
        }
    }
    // A brand other than 1 or 3 ends the record after group 027.
    if (CardBrand == 1) {
        AppendGS(buffer);
        AppendGroup(buffer, "034");
        AppendGS(buffer);
        AppendGroup(buffer, "061");
    }
    AppendField(buffer, "<EOT>", "%c", kETX);

    // The closing log line goes to FinishRecord, whereas BuildGlobalRequest writes its own closing
    // line after SetMessage.
    FinishRecord(*this, buffer, "\t**** End of Request Message ****\n");
}

// The values here are form-escaped but not made 7-bit.
void CRequestMessage::BuildGlobalRequest(const GlobalRequestFields& fields, int fill) {
    WriteVitalLog("\t**** Request Message ****\n");
    CUCharArray buffer;
    // With fill 0, SetMessage still receives the empty buffer.
    if (fill != 0) {
        using platform::FormEscape;
        // The amount is the only value that is not form-escaped; any type other than "CaptureAll"
        // converts its cents, so 1234 gives "12.34".
        const std::string amount =
            fields.TransType == "CaptureAll" ? std::string() : CentsText(Cents(fields.amount));
        // Only this first part has no leading '&', so it must stay first.
        AppendField(buffer, "TransType", "TransType=%s", FormEscape(fields.TransType).c_str());
        AppendField(buffer, "Cardholder Account No", "&CardNum=%s",
                    FormEscape(fields.CardNum).c_str());
        AppendField(buffer, "ExpDate", "&ExpDate=%s", FormEscape(fields.ExpDate).c_str());
        AppendField(buffer, "Customer Data", "&MagData=%s", FormEscape(fields.MagData).c_str());
        AppendField(buffer, "NameOnCard", "&NameOnCard=%s", FormEscape(fields.NameOnCard).c_str());
        AppendField(buffer, "TransAmt", "&Amount=%s", amount.c_str());
        AppendField(buffer, "InvNum", "&InvNum=%s", FormEscape(fields.InvNum).c_str());
        AppendField(buffer, "PNRef", "&PNRef=%s", FormEscape(fields.PNRef).c_str());
        AppendField(buffer, "City Code (Zip)", "&Zip=%s", FormEscape(fields.Zip).c_str());
        AppendField(buffer, "Street", "&Street=%s", FormEscape(fields.Street).c_str());
        AppendField(buffer, "CVNum", "&CVNum=%s", FormEscape(fields.CVNum).c_str());
        AppendField(buffer, "ExtData", "&ExtData=%s", FormEscape(fields.ExtData).c_str());
    }
    SetMessage(buffer);
    WriteVitalLog("\t**** End of Request Message ****\n");
}

}  // namespace tekra
