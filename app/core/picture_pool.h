// Padded PIXEL_YC pictures passed by handle: a pool of same-sized pictures, each its own
// allocation of exactly stride x rows pixels (so that a read past one is caught by the address
// sanitizer), and a move-only handle that gives its picture back to the pool when it goes.
// Pictures are taken and given back from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "filter_api.h"

namespace quenlor::app {

inline int round_up16(int v) { return (v + 15) / 16 * 16; }

// Fills the area of a stride x rows picture beyond w0 x h0 by edge replication: rows h0.. repeat
// row h0 - 1, then columns w0.. repeat column w0 - 1.
void replicate_edges(PIXEL_YC* picture, int stride, int rows, int w0, int h0);

class PicturePool;

class PictureHandle {
public:
    PictureHandle() = default;
    PictureHandle(PictureHandle&& other) noexcept = default;
    PictureHandle& operator=(PictureHandle&& other) noexcept;
    ~PictureHandle() { reset(); }

    PIXEL_YC* data() const { return pixels_.get(); }
    int stride() const { return stride_; }
    int rows() const { return rows_; }
    explicit operator bool() const { return pixels_ != nullptr; }
    // Gives the picture back to its pool (or frees it, when the pool is gone); empty afterwards.
    void reset();

private:
    friend class PicturePool;
    struct Shelf;
    std::shared_ptr<Shelf> shelf_;
    std::unique_ptr<PIXEL_YC[]> pixels_;
    int stride_ = 0, rows_ = 0;
};

class PicturePool {
public:
    PicturePool(int stride, int rows);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // A picture given back earlier, as it was left, or a new one (zeroed).
    PictureHandle take();
    int stride() const { return stride_; }
    int rows() const { return rows_; }
    // Pictures made so far, in use or given back.
    std::size_t made() const;

private:
    int stride_, rows_;
    std::shared_ptr<PictureHandle::Shelf> shelf_;
};

}  // namespace quenlor::app
