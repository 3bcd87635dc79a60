#pragma once
// The common part of the merchant, practice and workstation settings
// dialogs: the caption "<AppName> <ProductName> <what> Information", OK and
// Cancel as faceless bitmap buttons, the text forms of the settings fields
// and the save with its failure box.
//
// Text forms of the fields:
//
// | field kind        | shown as               | taken back as                           |
// |-------------------|------------------------|-----------------------------------------|
// | number (16/32 bit)| decimal "%u"           | leading decimal digits (blanks and sign |
// |                   |                        | first allowed, 0 without digits), as    |
// |                   |                        | atol gives them (saturated at the 32-bit|
// |                   |                        | limits), cut to the field's width       |
// | character         | the character ("" NUL) | the first character (NUL when empty)    |
// | text              | the text               | the text                                |
#include <cstdint>
#include <string>

#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "platform/window/dialog.h"

namespace tekra {

// atol of the design platform: leading blanks, a sign, the digits; 0 without
// digits; an overflow saturates at the 32-bit limits.
std::int32_t DecimalValue(const std::string& text);

std::string TextOf(const UlongVar& field);
std::string TextOf(const UintVar& field);
std::string TextOf(const CharVar& field);
std::string TextOf(const StringVar& field);
// Store the text form back, marking the field valid.
void StoreText(UlongVar& field, const std::string& text);
void StoreText(UintVar& field, const std::string& text);
void StoreText(CharVar& field, const std::string& text);
void StoreText(StringVar& field, const std::string& text);
// Stores `text` when it differs from the field's text form; true when it did.
template <class Field>
bool StoreChanged(Field& field, const std::string& text) {
    if (TextOf(field) == text) return false;
    StoreText(field, text);
    return true;
}

// Empty or white space only.
bool IsBlankText(const std::string& text);

// The SSL address warning of the merchant dialogs: the box with the library's
// application title and the log line "EMPTY SSL ADDRESS".
void WarnEmptySslAddress();

class SettingsDialog : public platform::Dialog {
  protected:
    // `what`: "Merchant", "Practice" or "Workstation".
    SettingsDialog(int templateId, const std::string& what);

    // Declares OK and Cancel (after the dialog's own controls).
    void DeclareOkCancel();
    // The caption, the window brought to the top, OK and Cancel attached as
    // bitmap buttons; then the base (members into the controls).
    bool OnInitDialog() override;
    // SaveSettings of the process-wide object with its own names and data
    // path, practice and workstation included. On failure the box "Could not
    // Save the changes to the <file> file, Please try again later." captioned
    // "Tollis Service" and the log line with the data path; false.
    bool SaveAll(const std::string& fileWord);
    // With the library's receipt option 0 the receipt choice is the
    // library's: the merchant's setting and `receipt` become 1, which the
    // disabled radios show and OK keeps. True when the choice was forced.
    static bool ForceLibraryReceiptChoice(int& receipt);

    CBMButton OkButton;
    CBMButton CancelButton;
};

}  // namespace tekra
