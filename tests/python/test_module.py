import _brenvald

import brenvald as bv


def test_module_identity():
    assert _brenvald.__version__ == "0.13.1"
    assert _brenvald.__doc__ == ""
    assert _brenvald.__all__[-1] == "__version__"
    assert len(set(_brenvald.__all__)) == len(_brenvald.__all__)
    assert bv.__version__ == "0.13.1"
    for name in _brenvald.__all__:
        assert getattr(bv, name) is getattr(_brenvald, name)
