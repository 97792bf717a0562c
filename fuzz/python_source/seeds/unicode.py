def café(α, β):
    return α + β  # ✓
