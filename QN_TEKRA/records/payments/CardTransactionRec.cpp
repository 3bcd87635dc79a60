/*
 * Packs and unpacks the fixed-layout card transaction image that each derived record describes
 * with a TransactionLayout table. On pack the card slots are sealed with the card-field cipher; on
 * unpack they are opened. Pack writes every stored field first, because CardBinding reads the
 * linked id and account bytes from that same image; it then either seals the card slots or writes
 * back a kept area. Unpack reads the plain fields, then ReadCardArea keeps the stored area, opens
 * it and sets cardUnreadable_, oldForm_ and keptArea_, which the next Pack and RewriteOldCardAreas
 * consult. The two once-only flags are process-wide atomics shared by every record.
 */
#include "QN_TEKRA/records/payments/CardTransactionRec.h"

#include <atomic>
#include <cstring>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"
#include "QN_TEKRA/records/payments/CardFieldSeal.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// The box is shown once per process: a workstation without its key pair
// would otherwise see it at every find.
std::atomic<bool>& MajorErrorShown() {
    // Callers use exchange(true), which returns false only to the first caller in the process, so
    // the box shows once even across threads.
    static std::atomic<bool> shown{false};
    return shown;
}

// The same for a save refused for want of the installation's key.
std::atomic<bool>& KeyRefusalShown() {
    static std::atomic<bool> shown{false};
    return shown;
}

// sizeof counts the terminating NUL, so the binding starts with these 15 characters and a NUL: 16
// bytes.
constexpr char kBindingTag[] = "TEKRA card area";

// Only the low byte of the creation date's serial keys the area. A serial of 0x1234 gives 0x34, so
// dates 256 serials apart share a key byte.
std::uint8_t KeyByteOf(const DateVar& created) {
    return static_cast<std::uint8_t>(created.Serial() & 0xFF);
}

// Rejects entries with offset -1 (Catalogued, not stored), with width 0, and any that would run
// past the record. For example, offset 644 with width 1 needs a record length of at least 645.
bool Fits(const TransactionField& field, int recordLength) {
    return field.offset >= 0 && field.width > 0 && field.offset + field.width <= recordLength;
}

}  // namespace

// The mark goes after the text before the field is padded, so a later read can find where the text
// ended; CutAtEndMark removes it again.
void PutMarkedText(unsigned char* at, int width, const String& text) {
    StringVar marked(text);
    marked.AppendChar(static_cast<char>(kEndMark));
    marked.ToRecord(at, width);
}

// Keeps the text before the first mark; a text without one is left whole.
void CutAtEndMark(StringVar& text) {
    const char* mark = std::strchr(text.GetText(), static_cast<char>(kEndMark));
    if (mark) text.Assign(text.Left(static_cast<int>(mark - text.GetText())));
}

CardTransactionRec::CardTransactionRec(DBFile& file) : DBRec(file) {}

// Matches the catalogue entry's id against the layout. It prefers the entry whose catalogue offset
// equals the catalogue's record offset, because one id can sit on two members (in the Canadian
// table 40341 is both SettleFlag at 543 and InvoiceId at 328). Otherwise it returns the first
// entry with that id. Entries with id 0 never match.
DBVar* CardTransactionRec::GetFieldVar(std::int32_t field) {
    const DBFile* file = File();
    if (!file || !file->Fields() || field < 0 || field >= file->FieldCount()) return nullptr;
    const FieldDefinition& definition = file->Fields()[field];
    const TransactionField* sameId = nullptr;
    for (const TransactionField& entry : Layout().fields) {
        if (entry.fieldId == 0 || entry.fieldId != definition.fieldId) continue;
        if (entry.catalogueOffset == definition.recordOffset) return &entry.member(*this);
        if (!sameId) sameId = &entry;
    }
    return sameId ? &sameId->member(*this) : nullptr;
}

// Writes only the bytes each fitting field covers; other bytes of image stay as the caller left
// them. When cardFields is set, card fields go in plain text into their slots for SealCardArea to
// seal in place.
void CardTransactionRec::PackStoredFields(unsigned char* image, bool cardFields) {
    for (const TransactionField& field : Layout().fields) {
        if (!Fits(field, RecordLength())) continue;
        if (!cardFields && field.storedAs == StoredAs::kCard) continue;
        DBVar& value = field.member(*this);
        if (field.storedAs == StoredAs::kMarked)
            PutMarkedText(image + field.offset, field.width, static_cast<StringVar&>(value));
        else
            value.ToRecord(image + field.offset, field.width);
    }
}

// Leaves the card slots unwritten, so building keys costs no cipher work.
void CardTransactionRec::PackKeyFields(unsigned char* image) {
    PackStoredFields(image, false);
}

// Stored fields go first because the binding taken in SealCardArea reads the linked id and account
// from this image.
void CardTransactionRec::Pack(unsigned char* image) {
    PackStoredFields(image, true);
    const std::uint8_t keyByte = KeyByteOf(DateCreated);
    // A kept area (the stored one could not be opened) is written back, rekeyed to the current
    // creation date, only while no card field holds text. Once one does, the area is sealed afresh
    // from the fields.
    if (keptArea_ && !AnyCardFieldSet()) {
        PutKeptCardArea(image, keyByte);
        return;
    }
    // A failed seal has already zeroed the area before the image is passed to RefusePackedImage.
    if (!SealCardArea(image, keyByte)) RefusePackedImage();
}

// Card fields are skipped in this pass because their bytes are ciphertext until ReadCardArea opens
// the slots.
void CardTransactionRec::Unpack(unsigned char* image) {
    const TransactionLayout& layout = Layout();
    for (const TransactionField& field : layout.fields) {
        if (!Fits(field, RecordLength())) continue;
        DBVar& value = field.member(*this);
        switch (field.storedAs) {
            case StoredAs::kPlain:
            case StoredAs::kMarked:
                value.FromRecord(image + field.offset, field.width);
                break;
            case StoredAs::kBlankFalse:
                // A blank first byte reads as false instead of going through the flag's stored
                // form.
                if (image[field.offset] == ' ')
                    static_cast<BoolVar&>(value).SetValue(false);
                else
                    value.FromRecord(image + field.offset, field.width);
                break;
            case StoredAs::kCard:
            case StoredAs::kMemoryOnly:
                break;
        }
    }
    // Runs after the plain fields, reading the linked id and account bytes for the binding from
    // the same image.
    ReadCardArea(image, KeyByteOf(DateCreated));
    // Marked texts are read at their whole stored width and only then cut at the first end mark.
    for (const TransactionField& field : layout.fields)
        if (field.storedAs == StoredAs::kMarked)
            CutAtEndMark(static_cast<StringVar&>(field.member(*this)));
}

// Builds the binding as tag, file name with its NUL, the 4 stored linked-id bytes, then the
// account text. The name is the data file's name when the descriptor has one, otherwise
// RecordName.
std::vector<std::uint8_t> CardTransactionRec::CardBinding(const unsigned char* image) const {
    const CardArea& area = Layout().card;
    const DBFile* file = File();
    const char* name =
        file && file->Descriptor().dataFileName ? file->Descriptor().dataFileName : RecordName();
    std::vector<std::uint8_t> binding(kBindingTag, kBindingTag + sizeof kBindingTag);
    binding.insert(binding.end(), name, name + std::strlen(name) + 1);
    binding.insert(binding.end(), image + area.linkedId, image + area.linkedId + 4);
    // The account's text as it reads: up to its NUL, without the blanks a
    // text field is padded with (stored either way).
    const unsigned char* account = image + area.account;
    std::size_t length = strnlen(reinterpret_cast<const char*>(account),
                                 static_cast<std::size_t>(area.accountWidth));
    while (length > 0 && account[length - 1] == ' ') --length;
    binding.insert(binding.end(), account, account + length);
    return binding;
}

void CardTransactionRec::ReadCardArea(unsigned char* image, std::uint8_t keyByte) {
    // The area is kept exactly as stored before opening, so an area that fails to open can still
    // be written back by Pack.
    KeepCardArea(image, keyByte);
    // The form is read before OpenCardSlots works on the image.
    const bool newForm = CardSlotsInNewForm(image, Layout().card);
    const SealOutcome outcome = OpenCardSlots(image, Layout().card, keyByte, CardBinding(image));
    const bool opened = outcome.result == SealResult::kDone;
    cardUnreadable_ = !opened;
    // An area counts as old form only when it opened and was either of the first form or unbound.
    // An unopened area is never old form, so RewriteOldCardAreas passes it by.
    oldForm_ = opened && (!newForm || outcome.unbound);
    keptArea_ = !opened;
    for (const TransactionField& field : Layout().fields) {
        if (field.storedAs != StoredAs::kCard) continue;
        DBVar& value = field.member(*this);
        // When the area did not open or the field does not fit, the field is cleared rather than
        // left holding an earlier record's value.
        if (opened && Fits(field, RecordLength()))
            value.FromRecord(image + field.offset, field.width);
        else
            value.Clear();
    }
    // The log line names only the record and its position, never card text.
    if (!opened)
        WriteVitalLog(std::string(RecordName()) + " at " + std::to_string(Position()) +
                      ": the card data could not be deciphered; it is kept as stored");
}

bool CardTransactionRec::SealCardArea(unsigned char* image, std::uint8_t keyByte) {
    const CardArea& area = Layout().card;
    const SealOutcome outcome = SealCardSlots(image, area, keyByte, CardBinding(image));
    if (outcome.result == SealResult::kDone) return true;
    // On any failure the slots, tail length, tail and key block are zeroed, so no plain card text
    // written by PackStoredFields stays in the image.
    for (int i = 0; i < CardArea::kSlotCount; ++i)
        std::memset(image + area.slots[i], 0, static_cast<std::size_t>(CardArea::kSlotWidths[i]));
    image[area.tailLength] = 0;
    std::memset(image + area.tail, 0, CardArea::kTailLength);
    std::memset(image + area.key, 0, CardArea::kKeyLength);
    // A refused key gets its own once-only box and a log text built from the key state.
    if (outcome.result == SealResult::kKeyRefused) {
        const std::string text = CardKey2RefusalText(outcome.keyState);
        if (!KeyRefusalShown().exchange(true))
            platform::MessageBox(text, kCardKey2RefusalCaption, platform::MB_OK);
        WriteVitalLog(std::string(RecordName()) + ": the record was not written: " + text);
        return false;
    }
    // Any other result shows the layout's major error text once per process; the log tells
    // kUnavailable apart from a failed encipher.
    if (!MajorErrorShown().exchange(true))
        platform::MessageBox(Layout().majorErrorText, kMajorErrorCaption, platform::MB_OK);
    WriteVitalLog(std::string(RecordName()) +
                  (outcome.result == SealResult::kUnavailable
                       ? ": the card data cipher cannot run; the record was not written"
                       : ": the card data could not be enciphered; the record was not written"));
    return false;
}

// Copies the area into kept_ in the order slots, tail length, tail, key block (70 + 1 + 15 + 74 =
// 160 bytes) and remembers the key byte it was stored under.
void CardTransactionRec::KeepCardArea(const unsigned char* image, std::uint8_t keyByte) {
    const CardArea& area = Layout().card;
    unsigned char* to = kept_.data();
    for (int i = 0; i < CardArea::kSlotCount; ++i) {
        std::memcpy(to, image + area.slots[i], static_cast<std::size_t>(CardArea::kSlotWidths[i]));
        to += CardArea::kSlotWidths[i];
    }
    *to++ = image[area.tailLength];
    std::memcpy(to, image + area.tail, CardArea::kTailLength);
    to += CardArea::kTailLength;
    std::memcpy(to, image + area.key, CardArea::kKeyLength);
    keptKeyByte_ = keyByte;
}

// Reverses KeepCardArea byte for byte, reading kept_ in the same order.
void CardTransactionRec::PutKeptCardArea(unsigned char* image, std::uint8_t keyByte) const {
    const CardArea& area = Layout().card;
    const unsigned char* from = kept_.data();
    for (int i = 0; i < CardArea::kSlotCount; ++i) {
        std::memcpy(image + area.slots[i], from,
                    static_cast<std::size_t>(CardArea::kSlotWidths[i]));
        from += CardArea::kSlotWidths[i];
    }
    image[area.tailLength] = *from++;
    std::memcpy(image + area.tail, from, CardArea::kTailLength);
    from += CardArea::kTailLength;
    // The key block is stored XORed with the key byte of the record's
    // creation date: a record that takes a new date keeps its card data.
    std::memcpy(image + area.key, from, CardArea::kKeyLength);
    // For example, an area kept under 0x34 and packed after DateCreated now gives 0x35 has its key
    // block rekeyed from 0x34 to 0x35.
    RekeyCardKeyBlock(image + area.key, keptKeyByte_, keyByte);
}

// Treats each card field as a StringVar and looks only at its length.
bool CardTransactionRec::AnyCardFieldSet() {
    for (const TransactionField& field : Layout().fields)
        if (field.storedAs == StoredAs::kCard &&
            static_cast<StringVar&>(field.member(*this)).GetLength() > 0)
            return true;
    return false;
}

void CardTransactionRec::ClearFields() {
    // Dates other than DateCreated are set to this serial rather than cleared.
    const std::uint16_t firstOf2001 = SYSDATE::FromParts(1, 1, 2001);
    for (const TransactionField& field : Layout().fields) {
        DBVar& value = field.member(*this);
        // DateCreated is kept so that the key byte of a later pack stays the same.
        if (&value == &DateCreated) continue;
        switch (value.TypeId()) {
            case kTypeDate:
                static_cast<DateVar&>(value).SetSerial(firstOf2001);
                break;
            case kTypeChar:
                static_cast<CharVar&>(value).SetValue(0);
                break;
            default:
                value.Clear();
                break;
        }
    }
    // With keptArea_ dropped, the next Pack seals the now empty card fields instead of writing
    // back a kept area.
    cardUnreadable_ = false;
    oldForm_ = false;
    keptArea_ = false;
}

// The kept area and its key byte are copied with the card state, so a copy of an unreadable record
// can still write the stored area back.
void CardTransactionRec::AssignTransaction(const CardTransactionRec& other) {
    DBRec::Assign(other);
    for (const TransactionField& field : Layout().fields) field.copy(*this, other);
    cardUnreadable_ = other.cardUnreadable_;
    oldForm_ = other.oldForm_;
    keptArea_ = other.keptArea_;
    keptKeyByte_ = other.keptKeyByte_;
    kept_ = other.kept_;
}

// Returns 0 for an empty file, and -1 without touching anything when CardSealWritesNewForm is
// false. A record adds one to *skipped when it is unreadable, cannot be locked, fails or turns
// unreadable on reread, or fails Update. A record found no longer old after the reread counts in
// neither total.
int RewriteOldCardAreas(CardTransactionRec& record, const IndexDefinition& index, int* skipped) {
    *skipped = 0;
    if (record.IsFileEmpty() == 1) return 0;
    if (!CardSealWritesNewForm()) return -1;
    int rewritten = 0;
    // The walk stops when FindFirst or FindNext returns 0 or less.
    for (auto at = record.FindFirst(index, nullptr, nullptr); at > 0;
         at = record.FindNext(index, false, nullptr, nullptr)) {
        // An unreadable record is never old form, so it is counted here and then passed by on the
        // next line.
        if (record.CardDataUnreadable()) ++*skipped;
        if (!record.CardAreaInOldForm()) continue;
        if (!record.LockRecord()) {
            ++*skipped;
            continue;
        }
        // Read again under the lock: another workstation may have written it.
        if (record.Reread() != 0 || record.CardDataUnreadable()) {
            ++*skipped;
        } else if (record.CardAreaInOldForm()) {
            if (record.Update() == 1)
                ++rewritten;
            else
                ++*skipped;
        }
        // Every record that was locked reaches this line, whatever the outcome.
        record.UnlockRecord();
    }
    return rewritten;
}

}  // namespace tekra
