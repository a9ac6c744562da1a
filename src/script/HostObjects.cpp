#include "script/HostObjects.h"

namespace lumidex {

namespace {

constexpr MemberInfo kHostMembers[] = {
    {"UserForm", dispid::kHostUserForm},     {"Story", dispid::kHostStory},
    {"WebBrowser", dispid::kHostWebBrowser}, {"ShowUserForm", dispid::kHostShowUserForm},
    {"Terminate", dispid::kHostTerminate},
};

constexpr MemberInfo kStoryMembers[] = {
    {"Current", dispid::kStoryCurrent},
    {"First", dispid::kStoryFirst},
    {"Prior", dispid::kStoryPrior},
    {"Next", dispid::kStoryNext},
    {"Last", dispid::kStoryLast},
    {"Bof", dispid::kStoryBof},
    {"Eof", dispid::kStoryEof},
    {"PriorChapter", dispid::kStoryPriorChapter},
    {"NextChapter", dispid::kStoryNextChapter},
};

constexpr MemberInfo kFormMembers[] = {
    {"WebBrowser", dispid::kFormWebBrowser},
    {"Close", dispid::kFormClose},
    {"Left", dispid::kFormLeft},
    {"Top", dispid::kFormTop},
    {"Width", dispid::kFormWidth},
    {"Height", dispid::kFormHeight},
    {"Caption", dispid::kFormCaption},
};

bool IsGet(unsigned flags) {
  return flags & (kInvokeGet | kInvokeMethod);
}
bool IsPut(unsigned flags) {
  return flags & (kInvokePut | kInvokePutRef);
}

// Story moves report their failure to the script; nothing is shown then.
template <class Move>
Variant MoveAndShow(IMainWindowHost& host, Move&& move) {
  move();
  host.ShowStoryPage();
  return Variant();
}

}  // namespace

// ---- IStory ----

DispId TExternalStory::GetIDOfName(std::string_view name) {
  return FindMember(kStoryMembers, name);
}

TStory& TExternalStory::RequireStory() {
  TStory* story = host_.Story();
  if (story == nullptr) throw EAutomationError(kResultUnexpected, "The book has no story");
  return *story;
}

Variant TExternalStory::Invoke(DispId id, unsigned flags, std::span<Variant> args) {
  return GuardedInvoke([&]() -> Variant {
    bool method = flags & kInvokeMethod;
    switch (id) {
      case dispid::kStoryCurrent:
        if (!IsGet(flags)) ThrowMemberNotFound();
        RequireArgs(args, 0);
        return host_.CurrentLocation();
      case dispid::kStoryBof:
      case dispid::kStoryEof: {
        if (!IsGet(flags)) ThrowMemberNotFound();
        RequireArgs(args, 0);
        TStory& story = RequireStory();
        story.Sync(host_.CurrentLocation());
        return id == dispid::kStoryBof ? story.Bof() : story.Eof();
      }
      default: break;
    }
    if (!method) ThrowMemberNotFound();
    TStory& story = RequireStory();
    switch (id) {
      case dispid::kStoryFirst:
        RequireArgs(args, 0);
        return MoveAndShow(host_, [&] { story.First(); });
      case dispid::kStoryLast:
        RequireArgs(args, 0);
        return MoveAndShow(host_, [&] { story.Last(); });
      case dispid::kStoryNext:
        RequireArgs(args, 0);
        return MoveAndShow(host_, [&] { story.Next(host_.CurrentLocation()); });
      case dispid::kStoryPrior:
        RequireArgs(args, 0);
        return MoveAndShow(host_, [&] { story.Prior(host_.CurrentLocation()); });
      case dispid::kStoryNextChapter:
      case dispid::kStoryPriorChapter: {
        RequireArgs(args, 1);
        int level = args[0].ToInteger();
        return MoveAndShow(host_, [&] {
          if (id == dispid::kStoryNextChapter)
            story.NextChapter(host_.CurrentLocation(), level);
          else
            story.PriorChapter(host_.CurrentLocation(), level);
        });
      }
      default: ThrowMemberNotFound();
    }
  });
}

// ---- IUserForm ----

DispId TExternalUserForm::GetIDOfName(std::string_view name) {
  return FindMember(kFormMembers, name);
}

Variant TExternalUserForm::Invoke(DispId id, unsigned flags, std::span<Variant> args) {
  return GuardedInvoke([&]() -> Variant {
    std::shared_ptr<IUserFormWindow> window = window_.lock();
    if (!window) Raise<EUserFormsError>(Msg::UserFormGone);
    switch (id) {
      case dispid::kFormWebBrowser: RequireArgs(args, 0); return Variant(window->Browser());
      case dispid::kFormClose:
        RequireArgs(args, 0);
        window->Close();
        return Variant();
      case dispid::kFormCaption:
        if (IsPut(flags)) {
          RequireArgs(args, 1);
          window->SetCaption(args[0].ToString());
          return Variant();
        }
        RequireArgs(args, 0);
        return window->Caption();
      case dispid::kFormLeft:
      case dispid::kFormTop:
      case dispid::kFormWidth:
      case dispid::kFormHeight: {
        if (IsPut(flags)) {
          RequireArgs(args, 1);
          int value = args[0].ToInteger();
          if (id == dispid::kFormLeft) window->SetLeft(value);
          if (id == dispid::kFormTop) window->SetTop(value);
          if (id == dispid::kFormWidth) window->SetWidth(value);
          if (id == dispid::kFormHeight) window->SetHeight(value);
          return Variant();
        }
        RequireArgs(args, 0);
        return id == dispid::kFormLeft    ? window->Left()
               : id == dispid::kFormTop   ? window->Top()
               : id == dispid::kFormWidth ? window->Width()
                                          : window->Height();
      }
      default: ThrowMemberNotFound();
    }
  });
}

// ---- IHostExternal ----

DispId THostExternal::GetIDOfName(std::string_view name) {
  return FindMember(kHostMembers, name);
}

IMainWindowHost& THostExternal::Host() const {
  if (host_ == nullptr)
    throw EAutomationError(kResultUnexpected, FormatMessage(Msg::ViewerClosing));
  return *host_;
}

DispatchRef THostExternal::Story() {
  Host();
  if (!story_) story_ = std::make_shared<TExternalStory>(*host_);
  return story_;
}

DispatchRef THostExternal::UserForm() const {
  if (!activeForm_) Raise<EUserFormsError>(Msg::UserFormNoActive);
  return activeForm_;
}

void THostExternal::ShowUserForm(const std::string& formName) {
  IMainWindowHost& host = Host();
  const TUserForm* form = forms_->Find(formName);
  if (form == nullptr) Raise<EUserFormsError>(Msg::UserFormNotFound, {formName});
  if (formDepth_ >= kMaxFormDepth)
    Raise<EUserFormsError>(Msg::UserFormTooDeep, {formName, kMaxFormDepth});
  // Keep this object alive through the modal loop, whatever the page does meanwhile.
  DispatchRef self = shared_from_this();
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(formDepth_);
  std::shared_ptr<IUserFormWindow> window = host.CreateUserFormWindow();
  struct ClearActive {
    THostExternal& host;
    ~ClearActive() {
      host.activeForm_.reset();
      if (host.OnActiveFormChanged) host.OnActiveFormChanged();
    }
  } clearActive{*this};
  window->Apply(*form);
  activeForm_ = std::make_shared<TExternalUserForm>(window);
  if (OnActiveFormChanged) OnActiveFormChanged();
  window->ShowModal();
}

void THostExternal::Terminate() {
  Host().PostCloseRequest();
}

Variant THostExternal::Invoke(DispId id, unsigned flags, std::span<Variant> args) {
  return GuardedInvoke([&]() -> Variant {
    switch (id) {
      case dispid::kHostStory: RequireArgs(args, 0); return Variant(Story());
      case dispid::kHostWebBrowser: RequireArgs(args, 0); return Variant(Host().MainBrowser());
      case dispid::kHostUserForm: RequireArgs(args, 0); return Variant(UserForm());
      case dispid::kHostShowUserForm:
        if (!(flags & kInvokeMethod)) ThrowMemberNotFound();
        RequireArgs(args, 1);
        ShowUserForm(args[0].ToString());
        return Variant();
      case dispid::kHostTerminate:
        if (!(flags & kInvokeMethod)) ThrowMemberNotFound();
        RequireArgs(args, 0);
        Terminate();
        return Variant();
      default: ThrowMemberNotFound();
    }
  });
}

}  // namespace lumidex
