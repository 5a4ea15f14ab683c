/*
 * Ties a model's callbacks to a dataset through a Link that the dataset's listener alone owns,
 * while the subscription keeps only a weak reference to it.
 */
#include "windows/DataSetSubscription.h"

void TDataSetSubscription::Subscribe(TClientDataSet* dataSet, std::function<void(TDataEvent)> onEvent,
                                     std::function<void()> onGone)
{
    Unsubscribe();
    if (!dataSet) return;
    auto link = std::make_shared<Link>();
    link->onEvent = std::move(onEvent);
    link->onGone = std::move(onGone);
    ds_ = dataSet;
    link_ = link;
    // The listener's copy of the pointer is the Link's only owner.
    handle_ = ds_->AddListener([link](TDataEvent e) {
        if (link->onEvent) link->onEvent(e);
    });
}

void TDataSetSubscription::Unsubscribe()
{
    // An expired link means the dataset is gone, and its listener with it.
    if (std::shared_ptr<Link> link = link_.lock()) {
        // With both callbacks cleared first, nothing runs after removal and the Link's destructor
        // skips onGone.
        link->onEvent = nullptr;
        link->onGone = nullptr;
        ds_->RemoveListener(handle_);
    }
    link_.reset();
    handle_ = 0;
    ds_ = nullptr;
}
