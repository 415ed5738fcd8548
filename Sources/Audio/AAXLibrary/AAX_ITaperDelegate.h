// Tapers of host parameters: the mapping between a parameter's real value and the host's
// normalised 0 … 1 scale. The linear taper spans [minimum, maximum]; the two-state taper gives 0
// or 1. Immutable after construction, so any thread may use one.
#pragma once

namespace kel {

class AAX_ITaperDelegateBase {
public:
    virtual ~AAX_ITaperDelegateBase() = default;
};

template <typename T>
class AAX_ITaperDelegate : public AAX_ITaperDelegateBase {
public:
    // [any thread] for every operation.
    // A copy owned by the caller.
    virtual AAX_ITaperDelegate* clone() const = 0;
    virtual T maximum() const = 0;
    virtual T minimum() const = 0;
    virtual T clampReal(T value) const = 0;
    virtual T realOfNormalised(double normalised) const = 0;
    virtual double normalisedOfReal(T value) const = 0;
};

template <typename T, int Curvature = 0>
class AAX_CLinearTaperDelegate;

// The linear taper of float values between a minimum and a maximum.
template <>
class AAX_CLinearTaperDelegate<float, 0> final : public AAX_ITaperDelegate<float> {
public:
    AAX_CLinearTaperDelegate(float minimum = 0.0f, float maximum = 1.0f)
        : m_minimum(minimum), m_maximum(maximum) {}

    AAX_ITaperDelegate<float>* clone() const override { return new AAX_CLinearTaperDelegate(*this); }
    float maximum() const override { return m_maximum; }
    float minimum() const override { return m_minimum; }
    float clampReal(float value) const override {
        if (value > m_maximum) return m_maximum;
        return value > m_minimum ? value : m_minimum;
    }
    // Computed in double, stored as float, then clamped.
    float realOfNormalised(double normalised) const override {
        const double real = double(m_minimum) + normalised * (double(m_maximum) - double(m_minimum));
        return clampReal(float(real));
    }
    // An empty range has one position: 0 (rather than a division by zero).
    double normalisedOfReal(float value) const override {
        const double span = double(m_maximum) - double(m_minimum);
        if (span == 0.0) return 0.0;
        return (double(clampReal(value)) - double(m_minimum)) / span;
    }

private:
    float m_minimum;
    float m_maximum;
};

template <typename T>
class AAX_CBinaryTaperDelegate;

// Off or on: anything above 0 is on.
template <>
class AAX_CBinaryTaperDelegate<float> final : public AAX_ITaperDelegate<float> {
public:
    AAX_ITaperDelegate<float>* clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
    float maximum() const override { return 1.0f; }
    float minimum() const override { return 0.0f; }
    float clampReal(float value) const override { return value; }
    float realOfNormalised(double normalised) const override { return normalised > 0.0 ? 1.0f : 0.0f; }
    double normalisedOfReal(float value) const override { return value > 0.0f ? 1.0 : 0.0; }
};

} // namespace kel
