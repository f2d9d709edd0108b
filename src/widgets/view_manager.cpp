// The view manager.
#include "vexo/widgets/view_manager.h"

#include <cassert>

CViewManager::CViewManager(CContainerWidget* r) : root(r) {
    assert(r != nullptr);
}

CViewManager::~CViewManager() {
    views.clear();
}

// InsertWidget stands last in the chain, so the container is touched only once the other checks
// have passed. kNoView is refused because GetActiveViewIndex returns it for "no active view".
bool CViewManager::AddView(CViewContainer* view, unsigned index) {
    if (view == nullptr || root == nullptr || index == kNoView || IsListed(view) ||
        root->InsertWidget(view, ZORDER_NORMAL) != 0) {
        return false;
    }
    views.add(view);
    // Set before OnInitialUpdate, so that the view can already ask for its index there.
    view->SetViewIndex(index);
    view->OnInitialUpdate();
    return true;
}

bool CViewManager::IsListed(const CViewContainer* view) const {
    for (CObjItem* i = views.first; i != nullptr; i = i->next) {
        if (i->data == view) {
            return true;
        }
    }
    return false;
}

bool CViewManager::RemoveView(CViewContainer* view) {
    if (view == nullptr || !IsListed(view)) {
        return false;
    }
    views.remove(view);
    if (root != nullptr) {
        root->RemoveWidget(view);
    }
    // The host may delete a view once it is removed: no one may reach it through us.
    if (activeView == view) {
        activeView = nullptr;
    }
    return true;
}

// The first match in list order wins if several views were added with one index.
CViewContainer* CViewManager::FindView(unsigned index) {
    for (CObjItem* i = views.first; i != nullptr; i = i->next) {
        auto* v = static_cast<CViewContainer*>(i->data);
        if (v->GetViewIndex() == index) {
            return v;
        }
    }
    return nullptr;
}

bool CViewManager::RemoveView(unsigned index) {
    CViewContainer* v = FindView(index);
    return v != nullptr && RemoveView(v);
}

// The old view is told while it is still the active one, and the new one after it has become so,
// which is what GetActiveViewIndex reports inside each call. Null leaves no view active; switching
// to the view already active runs both halves on it.
bool CViewManager::SwitchView(CViewContainer* view) {
    if (activeView != nullptr) {
        activeView->DisableMouse();
        activeView->OnViewSwitchOut();
    }
    activeView = view;
    if (view != nullptr) {
        view->EnableMouse();
        view->OnViewSwitchIn();
    }
    return true;
}

// An unknown index returns false and leaves the active view as it was, where a null view would
// have cleared it.
bool CViewManager::SwitchView(unsigned index) {
    CViewContainer* v = FindView(index);
    return v != nullptr && SwitchView(v);
}

unsigned CViewManager::GetActiveViewIndex() const {
    return activeView != nullptr ? activeView->GetViewIndex() : kNoView;
}
