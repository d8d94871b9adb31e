"""A value whose conversion calls back into the library, to provoke borrow
conflicts while an argument is being converted."""
import collections.abc


class Hook(collections.abc.Sequence):
    """A one-item sequence whose item runs `action`, recording the
    RuntimeError text that the call back raised."""

    def __init__(self, action):
        self.action = action
        self.seen = []

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index >= 1:
            raise IndexError(index)
        try:
            self.action()
        except RuntimeError as e:
            self.seen.append(str(e))
        return 0
