/*
 * Recycles padded pictures through a shelf owned jointly by the pool and its handles. take() moves
 * a buffer from the shelf into a handle, and the handle's reset() moves it back under the same
 * mutex. A handle may outlive the pool: it keeps the shelf alive, finds it closed and frees its
 * buffer.
 */
#include "core/picture_pool.h"

#include <algorithm>
#include <cstring>

namespace quenlor::app {

// Needs w0 and h0 of at least 1. Rows go first, only w0 pixels wide, so that the column pass also
// fills the corner. With w0 = 3 and stride 16, columns 3 to 15 repeat column 2.
void replicate_edges(PIXEL_YC* picture, int stride, int rows, int w0, int h0) {
    const PIXEL_YC* last_row = picture + static_cast<std::ptrdiff_t>(h0 - 1) * stride;
    for (int y = h0; y < rows; ++y) std::memcpy(picture + static_cast<std::ptrdiff_t>(y) * stride, last_row, sizeof(PIXEL_YC) * w0);
    if (w0 == stride) return;
    for (int y = 0; y < rows; ++y) {
        PIXEL_YC* row = picture + static_cast<std::ptrdiff_t>(y) * stride;
        std::fill(row + w0, row + stride, row[w0 - 1]);
    }
}

// The pictures given back, shared by the pool and every handle out of it.
struct PictureHandle::Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<PIXEL_YC[]>> free;
    std::size_t made = 0;
    bool open = true;  // false once the pool is gone: pictures given back are freed
};

PictureHandle& PictureHandle::operator=(PictureHandle&& other) noexcept {
    if (this != &other) {
        // Shelves the picture held so far; moving over pixels_ directly would free it instead.
        reset();
        shelf_ = std::move(other.shelf_);
        pixels_ = std::move(other.pixels_);
        stride_ = other.stride_;
        rows_ = other.rows_;
    }
    return *this;
}

void PictureHandle::reset() {
    if (pixels_ && shelf_) {
        std::lock_guard<std::mutex> lock(shelf_->mutex);
        if (shelf_->open) shelf_->free.push_back(std::move(pixels_));
    }
    // Frees the buffer only when the shelf was closed; otherwise the move above left this pointer
    // null.
    pixels_.reset();
    shelf_.reset();
}

PicturePool::PicturePool(int stride, int rows)
    : stride_(stride), rows_(rows), shelf_(std::make_shared<PictureHandle::Shelf>()) {}

PicturePool::~PicturePool() {
    std::lock_guard<std::mutex> lock(shelf_->mutex);
    shelf_->open = false;
    shelf_->free.clear();
}

PictureHandle PicturePool::take() {
    PictureHandle h;
    {
        std::lock_guard<std::mutex> lock(shelf_->mutex);
        if (!shelf_->free.empty()) {
            h.pixels_ = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        } else {
            ++shelf_->made;
        }
    }
    // Allocating and zeroing happen outside the lock, so other threads need not wait for them.
    if (!h.pixels_) h.pixels_.reset(new PIXEL_YC[static_cast<std::size_t>(stride_) * static_cast<std::size_t>(rows_)]());
    h.shelf_ = shelf_;
    h.stride_ = stride_;
    h.rows_ = rows_;
    return h;
}

std::size_t PicturePool::made() const {
    std::lock_guard<std::mutex> lock(shelf_->mutex);
    return shelf_->made;
}

}  // namespace quenlor::app
