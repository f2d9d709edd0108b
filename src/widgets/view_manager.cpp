// The view manager.
#include "vexo/widgets/view_manager.h"

#include <cassert>

CViewManager::CViewManager(CContainerWidget* r) : root(r) {
    assert(r != nullptr);
}

CViewManager::~CViewManager() {
    views.clear();
}

bool CViewManager::AddView(CViewContainer* view, unsigned index) {
    // kNoView is what GetActiveViewIndex returns for no active view, so no view may have it as
    // index. The null check below holds in builds without assert too.
    assert(view != nullptr && index != kNoView);
    if (view == nullptr || root == nullptr) {
        return false;
    }
    views.add(view);
    view->SetViewIndex(index);
    root->InsertWidget(view, ZORDER_NORMAL);
    // Comes last, when the view has its index and is under the root.
    view->OnInitialUpdate();
    return true;
}

bool CViewManager::RemoveView(CViewContainer* view) {
    views.remove(view);
    if (root != nullptr) {
        root->RemoveWidget(view);
    }
    return true;
}

CViewContainer* CViewManager::FindView(unsigned index) {
    for (CObjItem* i = views.first; i != nullptr; i = i->next) {
        auto* v = static_cast<CViewContainer*>(i->data);
        // The first match in list order wins when two views share an index.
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

bool CViewManager::SwitchView(CViewContainer* view) {
    if (activeView != nullptr) {
        activeView->DisableMouse();
        activeView->OnViewSwitchOut();
    }
    // Set between the hooks: OnViewSwitchOut still finds the old view active, OnViewSwitchIn the
    // new one. A null view leaves none active.
    activeView = view;
    if (view != nullptr) {
        view->EnableMouse();
        view->OnViewSwitchIn();
    }
    return true;
}

bool CViewManager::SwitchView(unsigned index) {
    // An unknown index changes nothing.
    CViewContainer* v = FindView(index);
    return v != nullptr && SwitchView(v);
}

unsigned CViewManager::GetActiveViewIndex() const {
    return activeView != nullptr ? activeView->GetViewIndex() : kNoView;
}
