// A picture of an image set or a glyph of a font: its layers, drawn in order, the first lowest,
// each with its own colour slot. Read on the main thread while the shared tree is built, then only
// read by the prepare and render workers.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CError;
class CImageLayer;
class CInputStream;
class COutputStream;

class CImage : public CCheckedObject {
public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    // Destroys the layers (and their scaled copies). [main thread]
    ~CImage() override;

    // The int16 layer count and that many layers; a count of 0 or less means no layers. A count
    // that the bytes left could not hold is refused before anything is allocated (when the
    // stream can tell its size). The layer whose read failed is not kept. [main thread]
    CError* read(CInputStream& stream);
    // The int16 layer count and each layer. [main thread]
    CError* write(COutputStream& stream) const;
    // Destroys every layer. [main thread]
    void clearLayers();

    int32_t layerCount() const { return m_layers.count(); }     // [any thread]
    CImageLayer* layer(int32_t i) const { return m_layers[i]; } // [any thread]
    // Appends a layer the image takes over. [main thread]
    void addLayer(CImageLayer* l);

    // The bytes a positioned stream has left; false for a stream that cannot tell. [any thread]
    static bool bytesLeft(CInputStream& stream, int64_t& left);

private:
    CArray<CImageLayer*> m_layers;
};

} // namespace kel
