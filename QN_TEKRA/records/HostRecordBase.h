#pragma once
// The common part of the plain host record classes (a `DBRec` on one file of
// the schema, the members in a struct of their own): the constructors, the
// assignment, `GetFieldVar` through the class's member table and `Reset`
// from a fresh object. `Self` provides `static MemberTable<Self>& Members()`
// and `Fields` an `OtherFields Others` for the entries it names no member
// for.
#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/records/host/HostRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/MorePhoneInfoRec.h"
#include "QN_TEKRA/records/schema/FieldMembers.h"
#include "QN_TEKRA/records/schema/HostFiles.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {

template <class Self, class Fields>
class HostRecordBase : public DBRec, public Fields {
  public:
    // On the registered file `file` of the schema (none before the
    // load-time objects are built: then every file operation fails).
    explicit HostRecordBase(HostFile file) {
        if (DBFile* registered = HostDBFile(file)) {
            BindFile(*registered);
            OpenOnFirstUse(*registered);
        }
    }
    explicit HostRecordBase(DBFile& file) : DBRec(file) {}

    // The record base part and every member.
    void AssignRecord(const Self& other) {
        if (this == &other) return;
        DBRec::Assign(other);
        static_cast<Fields&>(*this) = other;
    }

    DBVar* GetFieldVar(std::int32_t field) override {
        return HostFieldVar(static_cast<Self&>(*this), Self::Members(), this->Others, field);
    }
    void Reset() override { ResetHostRecord(static_cast<Self&>(*this)); }
};

// The same for the classes with a linked phone record: `Fields` also
// holds the `PhoneLink` member. The assignment copies the phone part;
// `Reset` resets the phone part too and keeps `UsePhoneRec`.
template <class Self, class Fields>
class PhoneOwnerBase : public MorePhoneInfoRec, public Fields {
  public:
    PhoneOwnerBase(HostFile file, int usePhoneRec) : MorePhoneInfoRec(usePhoneRec) {
        if (DBFile* registered = HostDBFile(file)) BindPhoneOwner(*registered);
    }
    PhoneOwnerBase(DBFile& file, int usePhoneRec) : MorePhoneInfoRec(file, usePhoneRec) {}

    void AssignRecord(const Self& other) {
        if (this == &other) return;
        DBRec::Assign(other);
        CopyCacheUse(other);
        AssignPhonePart(other);
        static_cast<Fields&>(*this) = other;
    }

    DBVar* GetFieldVar(std::int32_t field) override {
        return HostFieldVar(static_cast<Self&>(*this), Self::Members(), this->Others, field);
    }
    void Reset() override {
        std::unique_ptr<Self> fresh;
        {
            AutoOpenSuppressed suppressed;
            fresh = File() ? std::make_unique<Self>(*File()) : std::make_unique<Self>();
        }
        DBRec::Assign(*fresh);
        CopyCacheUse(*fresh);
        AssignPhonePart(*fresh);
        static_cast<Fields&>(*this) = *fresh;
    }
    std::uint32_t GetPhoneLink() const override { return this->PhoneLink.Value(); }
    void SetPhoneLink(std::uint32_t id) override {
        this->PhoneLink.SetValue(id);
        this->PhoneLink.SetStatus(0);
    }
};

// The row of a member table for the member `name` of `Record`.
#define TEKRA_MEMBER(Record, name)                          \
    {                                                       \
#name, [](Record & r) -> DBVar* { return &r.name; } \
    }

}  // namespace tekra
