#pragma once
// `MorePhoneInfoRec`: the base of the record classes whose further phone
// numbers live in a PHONEREC record of their own (provider, employer,
// insurance company, practice, and the patient, account, plan, pharmacy,
// referring-doctor and other-facility records). It embeds that phone record
// (`PhoneRec`) and keeps it in step with the owner:
//
// | owner operation     | the phone record                                        |
// |---------------------|---------------------------------------------------------|
// | a read (finds,      | with `UsePhoneRec`: the linked one is read; a missing   |
// | `Reread`, `ReadAt`) | one is made (new id, the owner's numbers) and linked,   |
// |                     | the owner rewritten under its record lock               |
// | `Update`,           | with `UsePhoneRec`, when the linked one is found: the   |
// | `WriteData`         | owner's numbers copied in and it is rewritten           |
// | `Add`               | always: a new id first (stored in the owner's link),    |
// |                     | then, once the owner is added, the phone record added   |
// | `Delete`            | always: when the linked one is found, it is deleted     |
//
// The owner's link field (`PhoneLink`, the PHONEREC id) is reached through
// `GetPhoneLink` / `SetPhoneLink`. `PhoneRec` is "linked" when its `Id`
// equals the link and the link is not 0: id 0 never names a phone record,
// so an owner without a phone record never reads, rewrites or deletes a
// stored PHONEREC 0, and `Add` without a phone id writes nothing. A phone
// write that fails under a successful owner write keeps the owner's result
// and is written to the transaction log.
//
// The derived classes' `Reset` (also the one of a find that finds nothing)
// and `ResetWithPhoneRec` reset `PhoneRec` with the owner, so that no phone
// data of one owner is added with the next; a reread of no record leaves it.
#include <cstdint>

#include "QN_TEKRA/data/CacheRec.h"
#include "QN_TEKRA/records/host/PhoneRec.h"

namespace tekra {

constexpr const char kPhoneRecMissingText[] =
    "More Phone Info record missing for type %d, id %d, adding blank record";
constexpr const char kPhoneRecWriteFailedText[] =
    "More Phone Info record %d not written for type %d (error %d)";

class MorePhoneInfoRec : public CCacheRec {
  public:
    // No file, no cache.
    explicit MorePhoneInfoRec(int usePhoneRec);
    // On `file`, no cache.
    MorePhoneInfoRec(DBFile& file, int usePhoneRec);

    // ---- operations of the record base ---------------------------------------

    int WriteData() override;
    int Reread() override;
    std::int32_t FindFromBuffer(const IndexDefinition& index, unsigned char* image, bool noLock,
                                int mode, const unsigned char* low,
                                const unsigned char* high) override;
    int Update() override;
    int Delete() override;
    int Add() override;
    std::int32_t FindFirst(const IndexDefinition& index, const unsigned char* low,
                           const unsigned char* high) override;
    std::int32_t FindNext(const IndexDefinition& index, bool wrap, const unsigned char* low,
                          const unsigned char* high) override;
    std::int32_t FindPrev(const IndexDefinition& index, bool wrap, const unsigned char* low,
                          const unsigned char* high) override;
    std::int32_t FindLast(const IndexDefinition& index, const unsigned char* low,
                          const unsigned char* high) override;
    // `DBRec::Assign`, the cache use, `UsePhoneRec` and `PhoneRec` copied,
    // the fields through a packed image, then `AfterCopy`. `other` is a
    // record of the same class.
    DBRec& CopyRecord(DBRec& other) override;

    // ---- its own operations ------------------------------------------------------

    virtual std::uint32_t GetPhoneLink() const = 0;
    virtual void SetPhoneLink(std::uint32_t id) = 0;
    // With a non-zero flag the derived class writes into `PhoneRec` its
    // record type, its own id and its numbers; the base does nothing.
    virtual void FillPhoneRec(int /*flag*/) {}
    // 1 when both the owners' images and their phone records' images match.
    virtual int SameAs(MorePhoneInfoRec& other);

    // After a read: the linked phone record, or a new one when it is missing.
    void LoadPhoneRec();
    // Adds a phone record for the current owner and links it (under the
    // owner's record lock, taken here unless held).
    void AddMissingPhoneRec();
    // Forgets the current record and resets `PhoneRec`.
    void ResetWithPhoneRec();
    // `PhoneRec` is the owner's (a non-zero link equal to its `Id`).
    bool PhoneRecLinked() const;

    std::int32_t UsePhoneRec = 0;
    BasePHONEREC PhoneRec;

  protected:
    // Binds a record built without a file to `file` (opened on first use)
    // and, when `cache` is given, to that shared cache (whole-record
    // entries), which the first record of the class configures with
    // `segments`, `capacity` and the description.
    void BindPhoneOwner(DBFile& file, CDataBaseCache* cache = nullptr,
                        const CacheKeySegment* segments = nullptr, std::int32_t segmentCount = 0,
                        const char* description = nullptr, std::int32_t capacity = 0);
    // The derived classes' assignment: the phone part (`UsePhoneRec` stays).
    void AssignPhonePart(const MorePhoneInfoRec& other) { PhoneRec = other.PhoneRec; }

  private:
    // `PhoneRec` made current when it is the linked one and not current yet.
    bool LinkedPhoneRecCurrent();
    void LogPhoneWriteFailure();
    std::int32_t AfterRead(std::int32_t position);
};

}  // namespace tekra
