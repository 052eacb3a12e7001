"""Shared fixtures for the tests of the quarvel extension module."""
import platform

import pytest

import quarvel

IS_PYPY = platform.python_implementation() == "PyPy"


@pytest.fixture
def engine():
    return quarvel.Engine()


@pytest.fixture
def bare():
    return quarvel.Engine.bare()


@pytest.fixture
def journal():
    return quarvel.AgentJournal()
