// The window's one Diary behind one lock. The page's requests and the poster
// loads both come through here, so they never interleave.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "diary/diary.h"

namespace filmwick {

class SharedDiary {
public:
    explicit SharedDiary(Diary diary) : diary_(std::move(diary)) {}
    SharedDiary(const SharedDiary&) = delete;
    SharedDiary& operator=(const SharedDiary&) = delete;

    // Runs use(diary) while holding the lock and answers its result. Nothing
    // when the lock is broken: a use that ended in an exception may have left
    // the diary half changed, so from then on it is treated as unavailable
    // until the program starts again.
    template <class Use>
    auto with_diary(Use&& use) -> std::optional<std::decay_t<std::invoke_result_t<Use, Diary&>>> {
        std::lock_guard lock(mutex_);
        if (broken_) return std::nullopt;
        try {
            return std::forward<Use>(use)(diary_);
        } catch (...) {
            broken_ = true;
            return std::nullopt;
        }
    }

private:
    std::mutex mutex_;
    bool broken_ = false;  // REQUIRES: mutex_ held
    Diary diary_;          // REQUIRES: mutex_ held
};

}  // namespace filmwick
