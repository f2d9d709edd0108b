// Views: pages of a host screen (a lobby, a board, settings) built as containers that
// are switched in and out, and the manager that keeps the views of one root container.
// The manager neither creates nor deletes views. UI thread only.
#pragma once

#include "vexo/core/export.h"
#include "vexo/core/objlist.h"
#include "vexo/widgets/container_widget.h"

class VEXO_API CUIViewInterface {
  public:
    virtual void OnInitialUpdate() {}
    virtual void OnViewSwitchOut() {}
    virtual void OnViewSwitchIn() {}

  protected:
    // Not deleted through the interface.
    ~CUIViewInterface() = default;
};

class VEXO_API CViewContainer : public CContainerWidget, public CUIViewInterface {
  public:
    void OnInitialUpdate() override {}
    // Hides the view.
    void OnViewSwitchOut() override { SetVisible(false); }
    // Shows the view.
    void OnViewSwitchIn() override { SetVisible(true); }

    virtual void SetViewIndex(unsigned index) { viewIndex = index; }
    virtual unsigned GetViewIndex() { return viewIndex; }

    unsigned viewIndex = 0;
};

class VEXO_API CViewManager {
  public:
    static constexpr unsigned kNoView = 0xFFFFFFFFu;

    // root must not be null; not owned.
    explicit CViewManager(CContainerWidget* root);
    // Empties the view list (the views themselves stay).
    virtual ~CViewManager();
    CViewManager(const CViewManager&) = delete;
    CViewManager& operator=(const CViewManager&) = delete;

    // Lists view with index, inserts it into the root in the normal band and calls its
    // OnInitialUpdate. It is not switched in. False (nothing changes) for a null view,
    // kNoView, a view already listed or one the root refuses (linked elsewhere).
    bool AddView(CViewContainer* view, unsigned index);
    // Unlists view and removes it from the root; when it was the active view there is no
    // active view any more (the host may delete it now). False for a view not listed.
    bool RemoveView(CViewContainer* view);
    // The first listed view with that index; false when there is none.
    bool RemoveView(unsigned index);
    // Switches the active view out (mouse off, hidden) and view in (mouse on, shown).
    // Nothing is repainted. Null leaves no active view. Returns true.
    bool SwitchView(CViewContainer* view);
    // Switches to the first listed view with that index; false (nothing changes) when
    // there is none.
    bool SwitchView(unsigned index);
    CViewContainer* GetActiveView() const { return activeView; }
    // kNoView without an active view.
    unsigned GetActiveViewIndex() const;
    // The first listed view with that index, or null.
    CViewContainer* FindView(unsigned index);

    CContainerWidget* root;
    CViewContainer* activeView = nullptr;
    CObjList views;

  private:
    bool IsListed(const CViewContainer* view) const;
};
