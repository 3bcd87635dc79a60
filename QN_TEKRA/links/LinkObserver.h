#pragma once
// What a protocol run reports to the one it works for, in place of an
// owner window: its progress codes (LinkIds.h), on the run's thread, while
// the link's handler runs. A dialog is one observer, a run without a screen
// another.
namespace tekra {

class LinkObserver {
  public:
    virtual ~LinkObserver() = default;
    virtual void OnLinkProgress(int code) = 0;
};

}  // namespace tekra
