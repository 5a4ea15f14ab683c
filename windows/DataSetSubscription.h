#pragma once
// A model's subscription to a dataset's events that survives either side going first:
// the dataset may be destroyed while the model lives (then the model is told once), and
// the model may go first (then the dataset stops calling it).

#include <functional>
#include <memory>

#include "platform/ClientDataSet.h"

class TDataSetSubscription {
public:
    TDataSetSubscription() = default;
    TDataSetSubscription(const TDataSetSubscription&) = delete;
    TDataSetSubscription& operator=(const TDataSetSubscription&) = delete;
    ~TDataSetSubscription() { Unsubscribe(); }

    // Listens to dataSet (after ending any earlier subscription): onEvent for each of its
    // events; onGone once, when the dataset is destroyed before Unsubscribe.
    void Subscribe(TClientDataSet* dataSet, std::function<void(TDataEvent)> onEvent, std::function<void()> onGone);
    // Stops listening; onGone is not called.
    void Unsubscribe();

private:
    // Owned by the dataset's listener, so it goes with the dataset.
    struct Link {
        std::function<void(TDataEvent)> onEvent;
        std::function<void()> onGone;  // cleared by Unsubscribe
        ~Link()
        {
            if (onGone) onGone();
        }
    };
    TClientDataSet* ds_ = nullptr;
    int handle_ = 0;
    std::weak_ptr<Link> link_;
};
