/*
 * Checks how InterpretResponse turns a processor's answer into what the screen shows: the outcome
 * text, approval, status line and colour, the authorization number, any granted amount, and
 * whether inputs stay disabled or linked results are cleared. US cases fill the VisaNet fields of
 * a CResponseMessage, and Canada cases fill its Gateway fields. Each table row is traced by its
 * code so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QN_TEKRA/payments/ResponseInterpretation.h"

namespace tekra {
namespace {

using Kind = CardTransactionKind;

// snprintf bounds the copy to N, so text too long for the field is cut and still null-terminated.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

// The approval code carries a trailing space so that each test also checks that the reading trims
// it. PartialAmount 750 is there for the codes that take the answer's amount.
void FillVisaNet(CResponseMessage& response, const char* code) {
    Put(response.ResponseCode, code);
    Put(response.ApprovalCode, "AB123 ");
    Put(response.ResponseText, "HOST TEXT");
    response.PartialAmount = 750;
}

// Every US reading asks for "10.00", which the partial case expects back as "$10.00".
ResponseReading ReadVisaNet(const char* code, Kind kind) {
    CResponseMessage response;
    FillVisaNet(response, code);
    return InterpretResponse(Country::Us, kind, response, "10.00");
}

TEST(ResponseInterpretationTest, VisaNetCodesByKind) {
    struct Case {
        const char* code;
        Kind kind;
        const char* text;
        bool approved;
    };
    // The same code can read differently by kind: "21" approves a sale or return but not a void,
    // and "79" approves a return or void but not a sale. An unknown or empty code falls to
    // "DECLINED: ".
    const Case cases[] = {
        {"T0", Kind::Sale, "ONLINE APPROVAL. ", true},
        {"00", Kind::Sale, "APPROVAL. ", true},
        {"08", Kind::Sale, "HONOR MC WITH ID. ", true},
        {"11", Kind::Sale, "VIP APPROVAL. ", true},
        {"21", Kind::Sale, "CANNOT REVERSE. ", true},
        {"21", Kind::Return, "CANNOT REVERSE. ", true},
        {"21", Kind::Void, "CANNOT REVERSE. ", false},
        {"79", Kind::Return, "ALREADY REVERSED. ", true},
        {"79", Kind::Void, "ALREADY REVERSED. ", true},
        {"79", Kind::Sale, "ALREADY REVERSED. ", false},
        {"05", Kind::Sale, "DECLINED: ", false},
        {"N7", Kind::Sale, "DECLINED: ", false},
        {"", Kind::Sale, "DECLINED: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " kind " + std::to_string(static_cast<int>(c.kind)));
        const ResponseReading reading = ReadVisaNet(c.code, c.kind);
        EXPECT_EQ(reading.text, c.text);
        EXPECT_EQ(reading.approved, c.approved);
        EXPECT_EQ(reading.statusText, std::string(c.text) + "HOST TEXT");
        EXPECT_EQ(reading.statusColor, c.approved ? kStatusGreen : kStatusRed);
        EXPECT_EQ(reading.fillAuthNumber, c.approved);
        if (c.approved) {
            EXPECT_EQ(reading.authNumber, "AB123");
        }
        // Only a plain decline clears the linked results. An approval, or a refusal of one kind,
        // leaves them as they were.
        EXPECT_EQ(reading.clearLinkResults, std::string(c.text) == "DECLINED: ");
        EXPECT_FALSE(reading.grantedAmount);
        EXPECT_FALSE(reading.keepInputsDisabled);
    }
}

// Code "10" grants the 750 cents the answer carries and keeps the inputs disabled, unlike the
// approvals in the table above.
TEST(ResponseInterpretationTest, PartialApprovalAndCardOkTakeTheAnswersAmount) {
    const ResponseReading partial = ReadVisaNet("10", Kind::Sale);
    EXPECT_TRUE(partial.approved);
    EXPECT_EQ(partial.text, "PARTIAL APPROVAL. ");
    EXPECT_TRUE(partial.grantedAmount);
    EXPECT_EQ(partial.grantedCents, 750);
    EXPECT_EQ(partial.requestedAmountText, "$10.00");
    EXPECT_TRUE(partial.keepInputsDisabled);
    EXPECT_EQ(partial.authNumber, "AB123");

    // "Card OK" takes the amount when the answer carries one, else it keeps
    // the amount requested.
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried);
        CResponseMessage response;
        FillVisaNet(response, "85");
        // Only this flag decides whether "85" grants an amount. In both cases the requested amount
        // text stays empty.
        response.HasPartialAmount = carried;
        const ResponseReading ok = InterpretResponse(Country::Us, Kind::Sale, response, "10.00");
        EXPECT_TRUE(ok.approved);
        EXPECT_EQ(ok.text, "Card OK: ");
        EXPECT_EQ(ok.grantedAmount, carried);
        if (carried) {
            EXPECT_EQ(ok.grantedCents, 750);
        }
        EXPECT_EQ(ok.requestedAmountText, "");
        EXPECT_TRUE(ok.keepInputsDisabled);
    }
}

TEST(ResponseInterpretationTest, GatewayResults) {
    struct Case {
        const char* result;
        const char* text;
        bool approved;
        bool fills;
    };
    // For the gateway, "12" and "13" are refused but still fill the authorization number, trimmed
    // of its spaces. Every other result except "0", including "", "-1" and "x", declines without
    // one.
    const Case cases[] = {
        {"0", "APPROVAL. ", true, true},        {"12", "Card Rejected: ", false, true},
        {"13", "Card Rejected: ", false, true}, {"", "DECLINED: ", false, false},
        {"-1", "DECLINED: ", false, false},     {"24", "DECLINED: ", false, false},
        {"x", "DECLINED: ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        CResponseMessage response;
        response.Gateway.Result = c.result;
        response.Gateway.AuthCode = " 998877 ";
        response.Gateway.RespMSG = "Invalid card";
        const ResponseReading reading =
            InterpretResponse(Country::Canada, Kind::Sale, response, "5.00");
        EXPECT_EQ(reading.text, c.text);
        EXPECT_EQ(reading.approved, c.approved);
        EXPECT_EQ(reading.statusText, std::string(c.text) + "Invalid card");
        EXPECT_EQ(reading.statusColor, c.approved ? kStatusGreen : kStatusRed);
        EXPECT_EQ(reading.fillAuthNumber, c.fills);
        EXPECT_EQ(reading.authNumber, c.fills ? "998877" : "");
        // For the gateway, the inputs stay disabled exactly when the sale is approved, and linked
        // results are never cleared.
        EXPECT_EQ(reading.keepInputsDisabled, c.approved);
        EXPECT_FALSE(reading.clearLinkResults);
    }
}

// The status line says the outcome once: a processor message that only
// repeats it is not shown beside it.
TEST(ResponseInterpretationTest, TheStatusLineSaysTheOutcomeOnce) {
    struct Case {
        Country country;
        const char* code;
        const char* message;
        const char* status;
    };
    // When a message only repeats the outcome, the status shows the outcome alone, as with
    // "approval." or a padded "APPROVED". A message that adds something is kept after the outcome,
    // as with "PICK UP CARD". With an empty message, the trailing space of the outcome is dropped,
    // so "00" reads "APPROVAL.".
    const Case cases[] = {
        {Country::Us, "00", "APPROVED        ", "APPROVED"},
        {Country::Us, "00", "approval.", "APPROVED"},
        {Country::Us, "05", "DECLINED        ", "DECLINED"},
        {Country::Us, "05", "PICK UP CARD", "DECLINED: PICK UP CARD"},
        {Country::Us, "10", "APPROVED", "PARTIAL APPROVAL. APPROVED"},
        {Country::Us, "00", "", "APPROVAL."},
        {Country::Canada, "0", "Approved", "APPROVED"},
        {Country::Canada, "24", "Declined", "DECLINED"},
        {Country::Canada, "12", "Declined", "Card Rejected: Declined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.message);
        CResponseMessage response;
        // FillVisaNet sets the host text first, so the line below writes over it with the case's
        // message.
        if (c.country == Country::Us) {
            FillVisaNet(response, c.code);
            Put(response.ResponseText, c.message);
        } else {
            response.Gateway.Result = c.code;
            response.Gateway.RespMSG = c.message;
        }
        EXPECT_EQ(InterpretResponse(c.country, Kind::Sale, response, "10.00").statusText, c.status);
    }
}

}  // namespace
}  // namespace tekra
