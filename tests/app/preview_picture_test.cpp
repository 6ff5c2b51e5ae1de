// The preview's pictures: RGBA for the canvas, with exactly the RGB values of the BT.601
// conversion to RGB24 (nothing lost beyond that conversion), alpha opaque, rows in order.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "preview/frame_image.h"
#include "video/ffmpeg_util.h"
#include "video/yc_convert.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// The RGB24 conversion the preview made before it sent RGBA: studio-range BT.601 in, full range out.
std::vector<unsigned char> rgb24(const std::vector<PIXEL_YC>& yc, int w, int h, int stride) {
    quenlor::app::FramePtr yuv{av_frame_alloc()};
    yuv->format = AV_PIX_FMT_YUV444P;
    yuv->width = w;
    yuv->height = h;
    EXPECT_EQ(av_frame_get_buffer(yuv.get(), 0), 0);
    quenlor::app::PlaneRefs planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = yuv->data[i];
        planes.linesize[i] = yuv->linesize[i];
    }
    quenlor::app::yc_to_planes(quenlor::app::PlaneLayout{}, yc.data(), stride, w, h, false, planes);
    quenlor::app::SwsPtr sws(
        sws_getContext(w, h, AV_PIX_FMT_YUV444P, w, h, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 3);
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {w * 3, 0, 0, 0};
    sws_scale(sws.get(), yuv->data, yuv->linesize, 0, h, dst, dst_stride);
    return out;
}

TEST(PreviewPicture, RgbaHoldsTheRgbConversionExactly) {
    // Odd sizes and a stride wider than the picture, as the plug-in's output has.
    for (const auto& [w, h, stride] : {std::tuple{720, 480, 720}, std::tuple{177, 31, 200}, std::tuple{8, 2, 8}}) {
        std::mt19937 rng(static_cast<unsigned>(w * 31 + h));
        std::uniform_int_distribution<int> y(-300, 4396), c(-2600, 2600);
        std::vector<PIXEL_YC> yc(static_cast<std::size_t>(stride) * h);
        for (PIXEL_YC& p : yc) p = PIXEL_YC{static_cast<short>(y(rng)), static_cast<short>(c(rng)), static_cast<short>(c(rng))};
        quenlor::preview::RgbaConverter converter(w, h);
        const std::string rgba = converter.convert(yc.data(), stride);
        const std::vector<unsigned char> rgb = rgb24(yc, w, h, stride);
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(static_cast<unsigned char>(rgba[i * 4 + k]), rgb[i * 3 + k]) << w << "x" << h << " pixel " << i;
            ASSERT_EQ(static_cast<unsigned char>(rgba[i * 4 + 3]), 255) << "pixel " << i;
        }
    }
}

}  // namespace
