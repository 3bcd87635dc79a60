#pragma once
// `CardTransactionRec`: what the United States (`BaseVISANETTRANS_LIB`) and
// Canadian (`BaseGLOBALTRANS_LIB`) card transaction records share. Each
// replaces the record base's catalogue-driven packing with a fixed layout of
// its own (tables in VisanetTransLib.h and GlobalTransLib.h), in which:
//
// - the five card fields (first name, last name, card number, expiry,
//   postal code) are sealed by the card-field cipher (CardDataCipher.h),
//   keyed by the low byte of `DateCreated`;
// - the two authorization texts are stored with one end mark 0x03 after the
//   text (then blanks and the final NUL); reading keeps the text up to the
//   first 0x03, and a stored text without one is read whole;
// - bytes that no stored field covers are never written: zero in a record
//   that is added, kept in a record that is rewritten.
//
// Card area of a layout (offsets in the tables of the two records):
//
// | item                 | size | meaning                                       |
// |----------------------|------|-----------------------------------------------|
// | five card slots      | 65+5 | widths 16, 16, 23, 5, 10: the first 65 bytes  |
// |                      |      | of the sealed block, each slot ending in NUL  |
// | CardCipherTailLength | 1    | 15                                            |
// | CardCipherTail       | 15   | the last 15 bytes of the sealed block         |
// | CardCipherKey        | 74   | the key block of the form (CardDataCipher.h), |
// |                      |      | XORed with the key byte                       |
//
// Each area is bound to its record (CardDataCipher.h): the binding is
//
// | bytes | content                                                        |
// |-------|----------------------------------------------------------------|
// | 16    | "TEKRA card area" and NUL                                       |
// | n + 1 | the data file's name (e.g. "CCtrans.dat") and NUL               |
// | 4     | LinkedTransId as stored                                         |
// | m     | strAccountID as stored, up to its first NUL, less trailing blanks|
//
// so an area copied over another record's (another linked id, account or
// file) does not open there. A record whose linked id or account changes
// while its area is kept unopened (no keys on this workstation) loses its
// card data: the area stays bound to the old values.
//
// Pack: marked copies of the authorization texts, every stored field in
// plain text, then the cipher over FName, LName, card number, ExpDate and
// the postal code in that order (15 + 15 + 22 + 4 + 9 bytes). When the
// cipher cannot run, the slots, tail length, tail and key block are zeroed
// and the pack refuses its image, so that the add or rewrite writes
// nothing; the "MAJOR ERROR" box shows the first time in the process, and
// every failure is logged. The keys are built from an image packed
// without the card area (`PackKeyFields`): no index reads it, so a walk or a
// key search costs no sealing.
//
// Unpack: every stored field but the card fields, then the cipher, then the
// card fields. When the card area cannot be deciphered, the card fields stay
// empty, `CardDataUnreadable` answers true, the event is logged (without
// card data), and the stored card area is kept: a later pack writes it back
// unchanged as long as no card field was set anew.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/StringVar.h"

namespace tekra {

class CardTransactionRec;

// The record type of both card transaction records.
constexpr int kCardTransactionRecordType = 101;

// How a stored field is packed and read.
enum class StoredAs {
    kPlain,       // its field class's stored form
    kMarked,      // text with the end mark
    kCard,        // plain text, sealed by the cipher afterwards
    kBlankFalse,  // one-byte flag; a stored blank reads as false
    kMemoryOnly,  // not stored
};

// One member of a card transaction record: its catalogue entry (id 0: not
// catalogued), its place in the stored image, and how to reach it.
struct TransactionField {
    std::uint32_t fieldId;
    std::int32_t catalogueOffset;  // tells repeated ids apart
    std::int32_t offset;           // -1 when not stored
    std::int32_t width;
    StoredAs storedAs;
    DBVar& (*member)(CardTransactionRec& record);
    void (*copy)(CardTransactionRec& to, const CardTransactionRec& from);
};

// The card area of a layout; the slots in cipher order.
struct CardArea {
    static constexpr int kSlotCount = 5;
    static constexpr std::array<int, kSlotCount> kSlotWidths = {16, 16, 23, 5, 10};
    static constexpr int kTailLength = 15;
    static constexpr int kKeyLength = 74;

    // FName, LName, card number, ExpDate, postal code.
    std::array<int, kSlotCount> slots;
    int tailLength;
    int tail;
    int key;
    // The stored fields the area is bound to: LinkedTransId (4 bytes) and
    // strAccountID (its width).
    int linkedId;
    int account;
    int accountWidth;
};

struct TransactionLayout {
    std::span<const TransactionField> fields;
    CardArea card;
    // The text of the "MAJOR ERROR" box of this record.
    const char* majorErrorText;
};

constexpr const char kMajorErrorCaption[] = "MAJOR ERROR";
constexpr unsigned char kEndMark = 0x03;

class CardTransactionRec;

// Rewrites, record by record in the order of `index`, every card area of
// the first form, and every unbound one of the second, in the bound second
// form (each record locked, read again and written): the step of the
// rebuild that moves an installation's stored card data to its second key
// pair and binds each area to its record. The number rewritten (0 for an empty
// file); -1 when the second pair is not at hand (nothing done); records that are locked
// elsewhere or cannot be read are left as they are and counted in
// `*skipped`.
int RewriteOldCardAreas(CardTransactionRec& record, const IndexDefinition& index, int* skipped);

class CardTransactionRec : public DBRec {
  public:
    int ReadAt(std::int32_t position) override { return DBRec::ReadAt(position); }
    int RecordType() const override { return kCardTransactionRecordType; }
    // The stored image at `position` into `buffer`; the record base's error.
    using DBRec::ReadRawAt;
    int ReadRawAt(unsigned char* buffer, std::int32_t position) {
        return DBRec::ReadRawAt(position, buffer);
    }
    // The field object of field-table entry `field`, found by its id (and
    // its catalogue position where an id repeats); null when none.
    DBVar* GetFieldVar(std::int32_t field) override;
    void Unpack(unsigned char* image) override;
    void Pack(unsigned char* image) override;
    // Every stored field but the card fields; the card area stays zero (no
    // index reads it, and no key needs the cipher's work).
    void PackKeyFields(unsigned char* image) override;

    // True after an unpack whose card area could not be deciphered, until
    // `ClearFields`, `Reset` or an unpack that deciphers.
    bool CardDataUnreadable() const { return cardUnreadable_; }
    // True after an unpack that deciphered a card area of the first form or
    // one of the second written before areas were bound, which the next
    // write of the record replaces with a bound area of the second form.
    bool CardAreaInOldForm() const { return oldForm_; }
    // The binding of the card area of `image` (the table above).
    std::vector<std::uint8_t> CardBinding(const unsigned char* image) const;

    // Blanks every field: texts empty, characters 0, numbers and flags 0,
    // the dates but `DateCreated` 1 January 2001. Drops a kept card area.
    void ClearFields();

  protected:
    explicit CardTransactionRec(DBFile& file);

    virtual const TransactionLayout& Layout() const = 0;
    // Copies the base part, every member of the layout and the card state.
    void AssignTransaction(const CardTransactionRec& other);
    // Whether any card field holds text.
    bool AnyCardFieldSet();

  private:
    // Every stored field of the layout in its stored form, the card fields
    // (in plain text, for the cipher to seal) only with `cardFields`.
    void PackStoredFields(unsigned char* image, bool cardFields);
    void ReadCardArea(unsigned char* image, std::uint8_t keyByte);
    // Seals the card slots of `image`; false (area zeroed) when it cannot.
    bool SealCardArea(unsigned char* image, std::uint8_t keyByte);
    void KeepCardArea(const unsigned char* image, std::uint8_t keyByte);
    void PutKeptCardArea(unsigned char* image, std::uint8_t keyByte) const;

    bool cardUnreadable_ = false;
    bool oldForm_ = false;
    bool keptArea_ = false;
    std::uint8_t keptKeyByte_ = 0;
    // Slots, tail length, tail and key block as stored.
    std::array<unsigned char, 70 + 1 + CardArea::kTailLength + CardArea::kKeyLength> kept_{};
};

// Table helpers of the two records.
template <class Record, class Value>
Record RecordOfMember(Value Record::*);

template <auto Member>
DBVar& MemberField(CardTransactionRec& record) {
    using Record = decltype(RecordOfMember(Member));
    return static_cast<Record&>(record).*Member;
}

template <auto Member>
void CopyMemberField(CardTransactionRec& to, const CardTransactionRec& from) {
    using Record = decltype(RecordOfMember(Member));
    static_cast<Record&>(to).*Member = static_cast<const Record&>(from).*Member;
}

template <auto Member>
constexpr TransactionField Stored(std::uint32_t fieldId, std::int32_t offset, std::int32_t width,
                                  StoredAs storedAs = StoredAs::kPlain) {
    return {
        fieldId, offset, offset, width, storedAs, &MemberField<Member>, &CopyMemberField<Member>};
}

// A catalogued member that the record does not store.
template <auto Member>
constexpr TransactionField Catalogued(std::uint32_t fieldId, std::int32_t catalogueOffset,
                                      std::int32_t width) {
    return {fieldId,
            catalogueOffset,
            -1,
            width,
            StoredAs::kMemoryOnly,
            &MemberField<Member>,
            &CopyMemberField<Member>};
}

// Writes `text` and the end mark as a text field of `width` bytes.
void PutMarkedText(unsigned char* at, int width, const String& text);
// Cuts a text read with its mark at the first 0x03.
void CutAtEndMark(StringVar& text);

}  // namespace tekra
