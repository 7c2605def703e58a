"""pelmora.Env: a machine as a reinforcement-learning environment with Gymnasium's interface.

Compiled into the module (this file's text is run in the module's namespace when it is imported),
so it ships wherever the module goes. Gymnasium is not needed: without it the spaces are small
classes of our own with the attributes and methods Gymnasium's have (n, shape, dtype, sample,
contains); with it installed, Env derives from gymnasium.Env and the spaces are Gymnasium's.
"""


def _gymnasium():
    try:
        import gymnasium
        return gymnasium
    except ImportError:
        return None


class DiscreteSpace:
    """The actions 0 to n - 1 (gymnasium.spaces.Discrete's attributes)."""

    def __init__(self, n, seed=None):
        import numpy
        self.n = int(n)
        self.shape = ()
        self.dtype = numpy.dtype(numpy.int64)
        self.np_random = numpy.random.default_rng(seed)

    def seed(self, seed=None):
        import numpy
        self.np_random = numpy.random.default_rng(seed)
        return [seed]

    def sample(self):
        return int(self.np_random.integers(self.n))

    def contains(self, x):
        try:
            return 0 <= int(x) < self.n and int(x) == x
        except (TypeError, ValueError):
            return False

    def __repr__(self):
        return f"Discrete({self.n})"


class BoxSpace:
    """uint8 arrays of one shape, from low to high (gymnasium.spaces.Box's attributes)."""

    def __init__(self, low, high, shape, seed=None):
        import numpy
        self.low, self.high, self.shape = low, high, tuple(shape)
        self.dtype = numpy.dtype(numpy.uint8)
        self.np_random = numpy.random.default_rng(seed)

    def seed(self, seed=None):
        import numpy
        self.np_random = numpy.random.default_rng(seed)
        return [seed]

    def sample(self):
        return self.np_random.integers(self.low, self.high, self.shape, dtype=self.dtype, endpoint=True)

    def contains(self, x):
        import numpy
        x = numpy.asarray(x)
        return x.shape == self.shape and x.dtype == self.dtype

    def __repr__(self):
        return f"Box({self.low}, {self.high}, {self.shape}, uint8)"


_gym = _gymnasium()


class Env(_gym.Env if _gym is not None else object):
    """A Machine as an environment: reset() starts the ROM over (from its power-on state, or from
    start_state, a state or a snapshot), step(action) holds the action's buttons for frame_skip
    passes and returns (observation, reward, terminated, truncated, info).

    actions: the button combinations the actions stand for (action N holds actions[N]; the
    default is nothing, each button alone, and A or B with each direction). observation: "screen"
    (144 x 160 pixel values), "rgb" (144 x 160 x 3), "memory" (the 65,536-byte image), or a
    function of the machine giving the observation (observation_space is then None unless
    given). reward(machine) gives each step's reward (0.0 without it), terminated(machine) ends
    an episode, max_steps truncates one. render_mode "rgb_array" makes render() return the
    picture in the window's colours. The machine itself is env.machine, for anything else.
    """

    metadata = {"render_modes": ["rgb_array"], "render_fps": 60}

    DEFAULT_ACTIONS = ((), ("a",), ("b",), ("start",), ("select",), ("up",), ("down",), ("left",),
                       ("right",), ("a", "left"), ("a", "right"), ("b", "left"), ("b", "right"))

    def __init__(self, rom_path, frame_skip=4, observation="screen", actions=None, reward=None,
                 terminated=None, max_steps=None, render_mode=None, start_state=None,
                 observation_space=None):
        import numpy
        if isinstance(frame_skip, bool) or not isinstance(frame_skip, int) or frame_skip < 1:
            raise ValueError(f"frame_skip must be an int of 1 or more, not {frame_skip!r}")
        if render_mode not in (None, "rgb_array"):
            raise ValueError(f"render_mode must be None or 'rgb_array', not {render_mode!r}")
        shapes = {"screen": ((SCREEN_HEIGHT, SCREEN_WIDTH), 255), "rgb": ((SCREEN_HEIGHT, SCREEN_WIDTH, 3), 255),
                  "memory": ((65536,), 255)}
        if not callable(observation) and observation not in shapes:
            raise ValueError(f"observation must be 'screen', 'rgb', 'memory' or a function, not {observation!r}")
        self.actions = tuple(tuple([a] if isinstance(a, str) else a) for a in
                             (self.DEFAULT_ACTIONS if actions is None else actions))
        if not self.actions:
            raise ValueError("actions must hold at least one button combination")
        self.frame_skip = frame_skip
        self.observation = observation
        self.reward_function = reward
        self.terminated_function = terminated
        self.max_steps = max_steps
        self.render_mode = render_mode
        self.machine = Machine(rom_path)
        try:
            for combination in self.actions:  # every name checked now, not at the first step
                self.machine.set_buttons(combination)
            self.machine.set_buttons(())
            if start_state is not None:
                self._restore(start_state)
            self._start = self.machine.snapshot()
        except BaseException:
            self.machine.close()
            raise
        # The picture is drawn only when something looks at it.
        self._render = observation in ("screen", "rgb") or callable(observation) or render_mode is not None
        self.steps = 0
        if _gym is not None:
            self.action_space = _gym.spaces.Discrete(len(self.actions))
        else:
            self.action_space = DiscreteSpace(len(self.actions))
        if observation_space is not None or callable(observation):
            self.observation_space = observation_space
        elif _gym is not None:
            shape, high = shapes[observation]
            self.observation_space = _gym.spaces.Box(0, high, shape, numpy.uint8)
        else:
            shape, high = shapes[observation]
            self.observation_space = BoxSpace(0, high, shape)

    def _restore(self, state):
        data = bytes(state)
        if data.startswith(b"\x89PNG"):
            self.machine.load_state(data)
        else:
            self.machine.restore(data)

    def _observe(self):
        m = self.machine
        if callable(self.observation):
            return self.observation(m)
        if self.observation == "screen":
            return m.screen.copy()
        if self.observation == "rgb":
            return m.screen_rgb()
        return m.memory.copy()

    def _info(self):
        return {"frames_run": self.machine.frames_run, "steps": self.steps}

    def reset(self, *, seed=None, options=None):
        """Starts an episode over: the machine as it was when the environment was made."""
        if _gym is not None:
            super().reset(seed=seed)
        elif seed is not None:
            self.action_space.seed(seed)
        self.machine.restore(self._start)
        self.steps = 0
        return self._observe(), self._info()

    def step(self, action):
        if not self.action_space.contains(action):
            raise ValueError(f"action must be from 0 to {len(self.actions) - 1}, not {action!r}")
        m = self.machine
        m.set_buttons(self.actions[int(action)])
        m.run(self.frame_skip, render=self._render)
        self.steps += 1
        reward = float(self.reward_function(m)) if self.reward_function is not None else 0.0
        terminated = bool(self.terminated_function(m)) if self.terminated_function is not None else False
        truncated = self.max_steps is not None and self.steps >= self.max_steps
        return self._observe(), reward, terminated, truncated, self._info()

    def render(self):
        if self.render_mode == "rgb_array":
            return self.machine.screen_rgb()
        return None

    def close(self):
        self.machine.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
