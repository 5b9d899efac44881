"""Drive the HQL3318 evaluation application from Python.

::

    import hql3318

    with hql3318.Client() as app:              # the running application
        app.run("open", "/dev/ttyUSB0")
        app["SpiController.CR5A[9:8]"] = 2
        app.SpiController.WriteCR5A()
        print(app.Board["ADC_Result1"])

    with hql3318.simulated() as app:           # its own simulated board
        ...

Values: ``int``, ``float``, ``str`` and ``bytes`` go and come as they are;
``bool`` goes as 1 or 0. The wire does not tell booleans from integers, so
``get`` answers 1 or 0 for a bit and ``run`` answers True or False (functions
answer booleans). Text is Latin-1.

Errors derive from ``hql3318.Error``: ``NotRunning`` (no application on
the socket), ``Refused`` (another user's application), ``TimeoutError``
(also a built-in TimeoutError), ``CommandError`` (an ``err`` answer, with
the application's ``reason``) and ``ProtocolError``. A function an applet
does not have raises AttributeError.
"""

from .client import Applet, Batch, Client, Result, Sample
from .protocol import CommandError, Error, NotRunning, ProtocolError, Refused, TimeoutError, socket_path
from .simulation import StartError, find_program, simulated


def _version():
    # The build writes _version.py into installed copies and wheels; in a
    # source checkout the version is read where it lives, the project's
    # CMakeLists.txt.
    try:
        from ._version import version

        return version
    except ImportError:
        pass
    import os
    import re

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            return re.search(r"^project\(hql3318 VERSION ([0-9.]+)", f.read(), re.M).group(1)
    except (OSError, AttributeError):
        return "unknown"


__version__ = _version()
del _version

# TimeoutError stays out: a star import would hide the built-in one.
__all__ = [
    "Applet",
    "Batch",
    "Client",
    "CommandError",
    "Error",
    "NotRunning",
    "ProtocolError",
    "Refused",
    "Result",
    "Sample",
    "StartError",
    "find_program",
    "simulated",
    "socket_path",
]
