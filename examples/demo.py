"""The main job: a short tour of what brenvald does so far."""

import brenvald as bv

print(f"brenvald {bv.__version__}")
print("registered:", ", ".join(bv.__all__))
